import { useId, type HTMLAttributes, type ReactNode } from "react";
import { ActsOn } from "./actsOn";
import { cx } from "./cx";

export interface CardProps extends Omit<HTMLAttributes<HTMLElement>, "title"> {
  title?: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
}

/**
 * A card is a group for the keyboard's focus: a control's work keeps it inside the card. Its
 * buttons act on what its title names: cards of one kind side by side (an install card per tool)
 * repeat their buttons' texts, and assistive technology hears each with the card's title.
 */
export function Card({ title, description, actions, className, children, ...rest }: CardProps) {
  const titleId = useId();
  const hasHeader = Boolean(title) || Boolean(actions);
  const body = (
    <>
      {hasHeader && (
        <header className="card__header">
          <div className="card__heading">
            {title && (
              <h3 id={titleId} className="card__title">
                {title}
              </h3>
            )}
            {description && <p className="card__description">{description}</p>}
          </div>
          {actions && <div className="card__actions">{actions}</div>}
        </header>
      )}
      {children}
    </>
  );
  return (
    <section data-focus-group="" {...rest} className={cx("card", className)}>
      {title ? <ActsOn.Provider value={titleId}>{body}</ActsOn.Provider> : body}
    </section>
  );
}
