import type { HTMLAttributes, ReactNode } from "react";
import { cx } from "./cx";

export interface CardProps extends Omit<HTMLAttributes<HTMLElement>, "title"> {
  title?: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
}

/** A card is a group for the keyboard's focus: a control's work keeps it inside the card. */
export function Card({ title, description, actions, className, children, ...rest }: CardProps) {
  const hasHeader = Boolean(title) || Boolean(actions);
  return (
    <section data-focus-group="" {...rest} className={cx("card", className)}>
      {hasHeader && (
        <header className="card__header">
          <div className="card__heading">
            {title && <h3 className="card__title">{title}</h3>}
            {description && <p className="card__description">{description}</p>}
          </div>
          {actions && <div className="card__actions">{actions}</div>}
        </header>
      )}
      {children}
    </section>
  );
}
