import type { ReactNode } from "react";
import { cx } from "./cx";

export interface DefinitionItem {
  label: ReactNode;
  value: ReactNode;
  mono?: boolean;
  key?: string;
}

export interface DefinitionListProps {
  items: DefinitionItem[];
  columns?: 1 | 2;
  className?: string;
}

export function DefinitionList({ items, columns = 1, className }: DefinitionListProps) {
  if (items.length === 0) return null;
  return (
    <dl className={cx("deflist", columns === 2 && "deflist--two", className)}>
      {items.map((item, index) => (
        <div key={item.key ?? index} className="deflist__row">
          <dt className="deflist__label">{item.label}</dt>
          <dd className={cx("deflist__value", item.mono && "deflist__value--mono")} data-selectable="">
            {item.value}
          </dd>
        </div>
      ))}
    </dl>
  );
}
