import { ChevronDown, ChevronUp, Search, X } from "lucide-react";
import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { DocSection, WizardStep } from "../bridge/types";
import { Button } from "../components/Button";
import { cx } from "../components/cx";
import { ErrorAlert } from "../components/ErrorAlert";
import { revealIn } from "../components/focusInView";
import { Icon } from "../components/Icon";
import { Spinner } from "../components/Spinner";
import { keyFor } from "../i18n/keys";
import { docsStore, entryOf, pageKey, useDocsStore } from "./docsStore";
import {
  chooseHelpSection,
  filterSectionTree,
  findSectionById,
  findSectionForStep,
  helpLanguage,
  stripTitleHeading,
} from "./helpLinks";
import { MarkdownView } from "./MarkdownView";
import { needsSectionChoice, sectionCandidates, type ActedRequest } from "./sectionChoice";
import { SectionTree } from "./SectionTree";
import { SourceBadge } from "./SourceBadge";

export interface HelpPanelProps {
  /** The wizard's step, whose topic is shown when help opens without naming one. */
  step: WizardStep;
  /** The topic the latest request to open help named, if any. */
  requestedSectionId: string | null;
  /** Counts the requests to open help: each new one chooses the topic again. */
  requestId: number;
  /** Whether the wizard has reached a step, so that a topic can lead there. */
  canGoTo: (step: WizardStep) => boolean;
  onGoToStep: (step: WizardStep) => void;
  onClose: () => void;
}

/**
 * The help panel (its own chunk, loaded when the panel is first opened): the topics of the
 * interface language as a searchable tree and the selected topic's page.
 */
export function HelpPanel({ step, requestedSectionId, requestId, canGoTo, onGoToStep, onClose }: HelpPanelProps) {
  const { t, i18n } = useTranslation();
  const lang = helpLanguage(i18n.language);
  const index = useDocsStore((state) => entryOf(state.index, lang));
  const selectedId = useDocsStore((state) => state.selected[lang] ?? null);
  const pages = useDocsStore((state) => state.pages);
  const [query, setQuery] = useState("");
  const [treeOpen, setTreeOpen] = useState(true);
  const acted = useRef<ActedRequest | null>(null);
  const searchId = useId();

  const sections = index.data?.sections ?? null;

  useEffect(() => {
    void docsStore.getState().loadIndex(lang);
  }, [lang]);

  useEffect(() => {
    if (selectedId !== null) void docsStore.getState().loadPage(lang, selectedId);
  }, [lang, selectedId]);

  // A section is chosen for every new help request and every change of language, once the index
  // is there; moving between wizard steps keeps the one shown.
  useEffect(() => {
    if (sections === null || !needsSectionChoice(acted.current, lang, requestId)) return;
    const docs = docsStore.getState();
    const candidates = sectionCandidates({
      acted: acted.current,
      lang,
      requestId,
      requestedId: requestedSectionId,
      stepSectionId: findSectionForStep(sections, step)?.id ?? null,
      selected: docs.selected,
    });
    acted.current = { lang, requestId };
    const id = chooseHelpSection(sections, candidates);
    if (id !== undefined) docs.select(lang, id);
    // The step and the named topic count only with a new request or language.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sections, lang, requestId]);

  const filtered = useMemo(
    () => (sections === null ? [] : filterSectionTree(sections, query, (id) => pages[pageKey(lang, id)]?.data?.markdown)),
    [sections, query, pages, lang],
  );

  const shown = sections === null ? undefined : findSectionById(sections, selectedId);
  const page = shown ? entryOf(pages, pageKey(lang, shown.id)) : null;
  const searching = query.trim() !== "";
  const treeShown = (treeOpen || searching) && sections !== null;

  const selectSection = useCallback((id: string) => docsStore.getState().select(lang, id), [lang]);

  // Another topic starts at its top.
  const content = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [shown?.id]);

  // The selected topic is scrolled into view inside the topic list, which may be lower than the
  // list is long; only the list scrolls, never the panel or the page around it.
  const tree = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const list = tree.current;
    if (!list) return;
    const reveal = () => {
      const entry = list.querySelector<HTMLElement>('[aria-current="page"]');
      if (entry) revealIn(entry, [list]);
    };
    reveal();
    // The list is lower in a lower window: the topic is kept in view when it shrinks.
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(reveal);
    watch.observe(list);
    return () => watch.disconnect();
  }, [shown?.id, treeShown, filtered]);

  return (
    <div className="help-panel" data-testid="help-panel-content" data-lang={lang}>
      <div className="help-panel__header">
        <h2 className="help-panel__title">{t("help.panelTitle")}</h2>
        <div className="help-panel__header-end">
          {index.data && <SourceBadge source={page?.data?.source ?? index.data.source} />}
          <button
            type="button"
            className="help-panel__close"
            aria-label={t("help.closePanel")}
            title={t("help.closePanel")}
            data-testid="help-close"
            onClick={onClose}
          >
            <Icon of={X} />
          </button>
        </div>
      </div>

      <div className="help-panel__search">
        <label htmlFor={searchId} className="visually-hidden">
          {t("help:search.label")}
        </label>
        <div className="help-search">
          <Icon of={Search} className="help-search__icon" />
          <input
            id={searchId}
            type="search"
            className="help-search__input"
            placeholder={t("help:search.placeholder")}
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            data-testid="help-search"
          />
        </div>
        <button
          type="button"
          className="help-panel__toggle"
          disabled={searching}
          aria-expanded={treeShown}
          onClick={() => setTreeOpen((open) => !open)}
          data-testid="help-tree-toggle"
        >
          <Icon of={treeShown ? ChevronUp : ChevronDown} />
          {t(treeShown ? "help:tree.hide" : "help:tree.show")}
        </button>
        {treeShown && (
          <div className="help-panel__tree" ref={tree}>
            {filtered.length > 0 ? (
              <SectionTree sections={filtered} selectedId={shown?.id ?? null} onSelect={selectSection} />
            ) : (
              <p className="help-panel__muted" data-testid="help-tree-empty">
                {searching ? t("help:search.noResults", { replace: { query: query.trim() } }) : t("help:state.empty")}
              </p>
            )}
          </div>
        )}
      </div>

      <div
        className="help-panel__content"
        ref={content}
        data-testid="help-content"
        // Named by the page it shows, for the stop it becomes when it scrolls with no control in it.
        aria-labelledby={shown && page ? "help-page-title" : undefined}
        aria-label={shown && page ? undefined : t("help.panelTitle")}
      >
        {index.error && !index.data && (
          <ErrorAlert
            error={index.error}
            title={t("help:state.loadFailed")}
            onRetry={() => void docsStore.getState().loadIndex(lang, { force: true })}
          />
        )}
        {index.loading && !index.data && <Loading text={t("help:state.loading")} />}
        {sections !== null && sections.length === 0 && <p className="help-panel__muted">{t("help:state.empty")}</p>}
        {shown && page && (
          <article className="help-article" aria-labelledby="help-page-title" data-section-id={shown.id}>
            <h3 id="help-page-title" className="help-article__title">
              {page.data?.title ?? shown.title}
            </h3>
            {shown.wizardStep !== null && (
              <GoToStepButton step={shown.wizardStep} reachable={canGoTo(shown.wizardStep)} onGoTo={onGoToStep} />
            )}
            {page.error && (
              <ErrorAlert error={page.error} onRetry={() => void docsStore.getState().loadPage(lang, shown.id, { force: true })} />
            )}
            {page.loading && !page.data && <Loading text={t("help:state.loadingPage")} />}
            {page.data && (
              <MarkdownView
                markdown={stripTitleHeading(page.data.markdown, page.data.title)}
                sections={sections ?? NO_SECTIONS}
                onSelectSection={selectSection}
                onGoToStep={onGoToStep}
                className={cx(page.loading && "markdown--stale")}
              />
            )}
          </article>
        )}
      </div>
    </div>
  );
}

const NO_SECTIONS: readonly DocSection[] = [];

function Loading({ text }: { text: string }) {
  return (
    <div className="help-panel__loading">
      <Spinner size="sm" label={text} />
      <span>{text}</span>
    </div>
  );
}

// Leads to the step a section is about, once the wizard has reached it.
function GoToStepButton({ step, reachable, onGoTo }: { step: WizardStep; reachable: boolean; onGoTo: (step: WizardStep) => void }) {
  const { t } = useTranslation();
  return (
    <Button
      variant="secondary"
      size="sm"
      className="help-article__step"
      disabled={!reachable}
      title={reachable ? undefined : t("help:actions.goToStepLocked")}
      onClick={() => onGoTo(step)}
      data-testid="help-go-to-step"
    >
      {t("help:actions.goToStep", { replace: { step: t(keyFor.step(step)) } })}
    </Button>
  );
}
