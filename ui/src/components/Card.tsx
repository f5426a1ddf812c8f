import { useId, type HTMLAttributes, type ReactNode } from "react";
import { ActsOn, useActsOn } from "./actsOn";
import { cx } from "./cx";

export interface CardProps extends Omit<HTMLAttributes<HTMLElement>, "title"> {
  title?: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  /**
   * What the card's controls act on, when the title says more than that: under "Verify Codex CLI"
   * the card's Verify is "Verify Codex CLI", not "Verify Verify Codex CLI". The title by default.
   */
  subject?: string;
}

/**
 * A card is a group for the keyboard's focus: a control's work keeps it inside the card. Its
 * buttons act on what its title (or `subject`) names: cards of one kind side by side (an install
 * card per tool) repeat their buttons' texts, and assistive technology hears each with the card's
 * title. A card inside another (a diagnosis on each tool's card) adds what the outer one acts on.
 */
export function Card({ title, description, actions, subject, className, children, ...rest }: CardProps) {
  const titleId = useId();
  const subjectId = useId();
  const outer = useActsOn();
  const hasHeader = Boolean(title) || Boolean(actions);
  const own = subject !== undefined ? subjectId : title ? titleId : null;
  const actsOn = own === null ? null : outer === null ? own : `${own} ${outer}`;
  const body = (
    <>
      {subject !== undefined && (
        <span id={subjectId} hidden>
          {subject}
        </span>
      )}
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
      {actsOn === null ? body : <ActsOn.Provider value={actsOn}>{body}</ActsOn.Provider>}
    </section>
  );
}
