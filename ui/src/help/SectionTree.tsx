import { useId } from "react";
import { useTranslation } from "react-i18next";
import type { DocSection } from "../bridge/types";
import { cx } from "../components/cx";

export interface SectionTreeProps {
  sections: readonly DocSection[];
  selectedId: string | null;
  onSelect: (id: string) => void;
}

/**
 * The help topics as a nested list of buttons. A topic is named with the list's label as well: a
 * topic may bear a step's name, as the step list's entry beside it does.
 */
export function SectionTree({ sections, selectedId, onSelect }: SectionTreeProps) {
  const { t } = useTranslation();
  const labelId = useId();
  return (
    <nav aria-labelledby={labelId} data-testid="help-tree">
      <span id={labelId} className="visually-hidden">
        {t("help:tree.label")}
      </span>
      <SectionList sections={sections} selectedId={selectedId} onSelect={onSelect} labelId={labelId} />
    </nav>
  );
}

function SectionList({ sections, selectedId, onSelect, labelId, nested = false }: SectionTreeProps & { labelId: string; nested?: boolean }) {
  return (
    <ul className={cx("section-tree", nested && "section-tree--nested")}>
      {sections.map((section) => {
        const selected = section.id === selectedId;
        return (
          <li key={section.id}>
            <button
              type="button"
              aria-labelledby={`${labelId}-${section.id} ${labelId}`}
              className={cx("section-tree__item", selected && "section-tree__item--selected")}
              data-section-id={section.id}
              aria-current={selected ? "page" : undefined}
              onClick={() => onSelect(section.id)}
            >
              {/* The title is named apart from the button: the web view names a button that names itself by its tooltip. */}
              <span id={`${labelId}-${section.id}`}>{section.title}</span>
            </button>
            {section.children.length > 0 && (
              <SectionList sections={section.children} selectedId={selectedId} onSelect={onSelect} labelId={labelId} nested />
            )}
          </li>
        );
      })}
    </ul>
  );
}
