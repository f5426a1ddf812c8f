import { useMemo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import type { DocSection, WizardStep } from "../bridge/types";
import { cx } from "../components/cx";
import { DocLink } from "./DocLink";
import { helpUrlTransform } from "./helpLinks";

export interface MarkdownViewProps {
  markdown: string;
  sections: readonly DocSection[];
  onSelectSection: (id: string) => void;
  onGoToStep: (step: WizardStep) => void;
  className?: string;
}

const REMARK_PLUGINS = [remarkGfm];
const REHYPE_PLUGINS = [numberTables];

// Each element gets its content only: the renderer's own attributes (alignment, ids, classes) are
// dropped, except a code element's class and an image's address and text.
type ContentTag = "h1" | "h2" | "h3" | "h4" | "p" | "ul" | "ol" | "li" | "blockquote" | "pre" | "th" | "td";
const content = (Tag: ContentTag) =>
  function ContentOnly({ children }: { children?: ReactNode }) {
    return <Tag>{children}</Tag>;
  };

/** Where a table's number is kept on its element, counted from 1 in the page's order. */
const TABLE_NUMBER = "dataTableNumber";

/** What the numbering reads of the rendered page's tree. */
interface PageNode {
  type: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: PageNode[];
}

/** Numbers the page's tables in reading order, walking the tree without a call per level. */
function numberTables() {
  return (tree: PageNode) => {
    let count = 0;
    const stack: PageNode[] = [tree];
    while (stack.length > 0) {
      const node = stack.pop()!;
      if (node.type === "element" && node.tagName === "table" && node.properties) node.properties[TABLE_NUMBER] = ++count;
      const children = node.children ?? [];
      for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]);
    }
  };
}

/**
 * A table in a box that scrolls: named by its number on the page, for the stop the box becomes
 * when it scrolls, so two tables that both scroll are told apart.
 */
function TableBox({ number, children }: { number: unknown; children?: ReactNode }) {
  const { t } = useTranslation("help");
  return (
    <div className="markdown__table-box" aria-label={t("table.label", { number: Number(number) || 1 })}>
      <table>{children}</table>
    </div>
  );
}

const STATIC_ELEMENTS: Components = {
  h1: content("h1"),
  h2: content("h2"),
  h3: content("h3"),
  h4: content("h4"),
  p: content("p"),
  ul: content("ul"),
  ol: content("ol"),
  li: content("li"),
  blockquote: content("blockquote"),
  pre: content("pre"),
  th: content("th"),
  td: content("td"),
  hr: () => <hr />,
  code: ({ className, children }) => <code className={className}>{children}</code>,
  table: ({ node, children }) => <TableBox number={node?.properties[TABLE_NUMBER]}>{children}</TableBox>,
  img: ({ src, alt }) => <img src={typeof src === "string" ? src : undefined} alt={alt ?? ""} loading="lazy" />,
};

/** One help page rendered from Markdown; raw HTML in it is skipped, never shown or run. */
export function MarkdownView({ markdown, sections, onSelectSection, onGoToStep, className }: MarkdownViewProps) {
  const components = useMemo<Components>(
    () => ({
      ...STATIC_ELEMENTS,
      a: ({ href, children }) => (
        <DocLink href={href} sections={sections} onSelectSection={onSelectSection} onGoToStep={onGoToStep}>
          {children}
        </DocLink>
      ),
    }),
    [sections, onSelectSection, onGoToStep],
  );
  return (
    <div className={cx("markdown", className)} data-selectable="" data-testid="help-markdown">
      <Markdown remarkPlugins={REMARK_PLUGINS} rehypePlugins={REHYPE_PLUGINS} skipHtml urlTransform={helpUrlTransform} components={components}>
        {markdown}
      </Markdown>
    </div>
  );
}
