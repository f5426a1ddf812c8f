import type { ReactNode } from "react";
import { StatusBadge } from "../StatusBadge";
import { maskUrlPasswords } from "../urlPassword";

export type ResultStatus = "pass" | "fail" | "skipped";

export interface ResultSectionProps {
  icon: ReactNode;
  title: ReactNode;
  status: ResultStatus;
  statusLabel: string;
  body?: ReactNode;
  testId?: string;
}

/** One checked thing: its heading and verdict, with what was found below. */
export function ResultSection({ icon, title, status, statusLabel, body, testId }: ResultSectionProps) {
  return (
    <section className="result-section" data-status={status} data-testid={testId}>
      <header className="result-section__header">
        <h4 className="result-section__title">
          {icon}
          {title}
        </h4>
        <StatusBadge status={status} label={statusLabel} />
      </header>
      {body !== undefined && body !== null && <div className="result-section__body">{body}</div>}
    </section>
  );
}

export interface OutputBlockProps {
  label: ReactNode;
  text: string;
}

/** Program or server output as it came, an address's password masked, scrolling when long. */
export function OutputBlock({ label, text }: OutputBlockProps) {
  return (
    <div className="output-block">
      <div className="output-block__label">{label}</div>
      <pre className="code-block output-block__text" data-selectable="">
        {maskUrlPasswords(text, "text")}
      </pre>
    </div>
  );
}
