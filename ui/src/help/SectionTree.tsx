import { useTranslation } from "react-i18next";
import type { DocSection } from "../bridge/types";
import { cx } from "../components/cx";

export interface SectionTreeProps {
  sections: readonly DocSection[];
  selectedId: string | null;
  onSelect: (id: string) => void;
}

/** The help topics as a nested list of buttons. */
export function SectionTree({ sections, selectedId, onSelect }: SectionTreeProps) {
  const { t } = useTranslation();
  return (
    <nav aria-label={t("help:tree.label")} data-testid="help-tree">
      <SectionList sections={sections} selectedId={selectedId} onSelect={onSelect} />
    </nav>
  );
}

function SectionList({ sections, selectedId, onSelect, nested = false }: SectionTreeProps & { nested?: boolean }) {
  return (
    <ul className={cx("section-tree", nested && "section-tree--nested")}>
      {sections.map((section) => {
        const selected = section.id === selectedId;
        return (
          <li key={section.id}>
            <button
              type="button"
              className={cx("section-tree__item", selected && "section-tree__item--selected")}
              data-section-id={section.id}
              aria-current={selected ? "page" : undefined}
              onClick={() => onSelect(section.id)}
            >
              {section.title}
            </button>
            {section.children.length > 0 && (
              <SectionList sections={section.children} selectedId={selectedId} onSelect={onSelect} nested />
            )}
          </li>
        );
      })}
    </ul>
  );
}
