import { ArrowRight } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { DocSection, WizardStep } from "../bridge/types";
import { ExternalLink } from "../components/ExternalLink";
import { Icon } from "../components/Icon";
import { keyFor } from "../i18n/keys";
import { classifyDocLink, withLowerCaseScheme } from "./helpLinks";

export interface DocLinkProps {
  href: string | undefined;
  children?: ReactNode;
  sections: readonly DocSection[];
  onSelectSection: (id: string) => void;
  onGoToStep: (step: WizardStep) => void;
}

/**
 * One link of a help page. No kind is an anchor: a help page never navigates the window; web
 * addresses open in the user's browser.
 */
export function DocLink({ href, children, sections, onSelectSection, onGoToStep }: DocLinkProps) {
  const { t } = useTranslation();
  const target = classifyDocLink(href, sections);
  switch (target.kind) {
    case "step":
      return (
        <button
          type="button"
          className="doc-link"
          data-link-kind="step"
          title={t("help:links.toStep", { replace: { step: t(keyFor.step(target.step)) } })}
          onClick={() => onGoToStep(target.step)}
        >
          {children}
          <Icon of={ArrowRight} className="doc-link__icon" />
        </button>
      );
    case "section":
      return (
        <button
          type="button"
          className="doc-link"
          data-link-kind="section"
          title={t("help:links.toTopic")}
          onClick={() => onSelectSection(target.id)}
        >
          {children}
        </button>
      );
    case "external":
      // The opener takes web addresses with a lower-case scheme only; the tooltip keeps the text as written.
      return (
        <ExternalLink href={target.url} opens={withLowerCaseScheme(target.url)} className="doc-link" data-link-kind="external">
          {children}
        </ExternalLink>
      );
    case "unsupported":
      return (
        <span className="doc-link--unsupported" data-link-kind="unsupported" title={t("help:links.unsupported")}>
          {children}
        </span>
      );
  }
}
