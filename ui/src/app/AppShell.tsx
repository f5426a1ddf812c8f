import { CircleQuestionMark, Languages } from "lucide-react";
import { Suspense, useCallback, useEffect, useLayoutEffect, useRef, type ReactNode, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { cx } from "../components/cx";
import { ExternalLink } from "../components/ExternalLink";
import { installFocusInView } from "../components/focusInView";
import { controlWithFocus, DIALOG, holdPlace, installFocusKeeper, returnFocusTo } from "../components/focusKeeper";
import { installOnePress } from "../components/onePress";
import { keyName } from "../components/keyName";
import { installKeyboardUse } from "../components/keyboardUse";
import { installScrollStops } from "../components/scrollStops";
import { installReadingPlace } from "../components/readingPlace";
import { installViewReserve } from "../components/viewReserve";
import { Icon } from "../components/Icon";
import { Spinner } from "../components/Spinner";
import { i18n } from "../i18n";
import { applyLanguage, otherLanguage } from "../i18n/language";
import type { WizardStep } from "../bridge/types";
import { useAppStore } from "./appStore";
import { lazyComponent } from "../components/lazyComponent";
import { COPYRIGHT_YEAR, MAKER_SITE_HOST } from "./site";
import { StepNav } from "./StepNav";
import { isStepReachable } from "./steps";
import { WizardServicesProvider } from "./WizardServicesProvider";
import { useWizardStore, wizardStore } from "./wizardStore";

/** Named by the language it shows, then what it switches ("EN Language"): a name begins with what the eye reads. */
function LanguageButton() {
  const { t, i18n } = useTranslation();
  const shown = i18n.language.startsWith("zh") ? "中文" : "EN";
  return (
    <button
      type="button"
      className="header-button"
      title={t("app.language")}
      aria-label={`${shown} ${t("app.language")}`}
      data-testid="lang-button"
      data-lang={i18n.language}
      onClick={() => applyLanguage(otherLanguage(i18n.language))}
    >
      <Icon of={Languages} />
      <span>{shown}</span>
    </button>
  );
}

function HelpButton() {
  const { t } = useTranslation();
  const helpOpen = useWizardStore((state) => state.helpOpen);
  return (
    <button
      type="button"
      className={cx("header-button", helpOpen && "header-button--pressed")}
      title={t("actions.help")}
      aria-pressed={helpOpen}
      data-testid="help-button"
      onClick={() => {
        const { closeHelp, openHelp } = wizardStore.getState();
        if (helpOpen) closeHelp();
        else openHelp();
      }}
    >
      <Icon of={CircleQuestionMark} />
      <span>{t("actions.help")}</span>
    </button>
  );
}

const goToStep = (step: WizardStep) => wizardStore.getState().goTo(step);
const closeHelp = () => wizardStore.getState().closeHelp();

const HelpPanel = lazyComponent(() => import("../help/HelpPanel"), "HelpPanel", ["help"]);

/**
 * The help panel's column. The control that asked for help (the header's Help button, a help link,
 * in a dialog too) gets the focus back when the panel closes with the focus inside it: it is noted
 * at the press, not when the panel's chunk arrives, by when the user may have moved on. The column
 * stays usable beside an open dialog.
 */
function HelpAside({ opener }: { opener: RefObject<HTMLElement | null> }) {
  const step = useWizardStore((state) => state.step);
  const requestedSectionId = useWizardStore((state) => state.helpSectionId);
  const requestId = useWizardStore((state) => state.helpRequestId);
  const furthestStep = useWizardStore((state) => state.furthestStep);
  const canGoTo = useCallback((target: WizardStep) => isStepReachable(target, furthestStep), [furthestStep]);
  const aside = useRef<HTMLElement>(null);
  // The focus goes back before the column leaves the page.
  useLayoutEffect(() => {
    const node = aside.current;
    return () => {
      if (node?.contains(document.activeElement)) returnFocusTo(opener.current);
    };
  }, [opener]);
  useLayoutEffect(() => holdPlace(opener.current), [opener, requestId]);
  return (
    <aside
      className="shell__help"
      ref={aside}
      data-testid="help-panel"
      data-focus-region=""
      data-beside-dialog=""
      onKeyDown={(event) => {
        // Beside a dialog, Escape closes what the user reads in: the help, not the dialog.
        if (keyName(event) !== "Escape" || document.querySelector(DIALOG) === null) return;
        event.preventDefault();
        closeHelp();
      }}
    >
      <Suspense fallback={<Spinner />}>
        <HelpPanel
          step={step}
          requestedSectionId={requestedSectionId}
          requestId={requestId}
          canGoTo={canGoTo}
          onGoToStep={goToStep}
          onClose={closeHelp}
        />
      </Suspense>
    </aside>
  );
}

/** The frame around every screen: header, step list, main area, help panel, footer. */
export function AppShell({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const info = useAppStore((state) => state.info);
  const helpOpen = useWizardStore((state) => state.helpOpen);
  const main = useRef<HTMLElement>(null);
  const view = useRef<HTMLDivElement>(null);
  // A new step opens at its top, whatever the previous one was scrolled to. The scroll goes back as
  // the step changes, before the new screen is drawn: the layout is still the one on the screen
  // then, while after the new screen's commit setting it would lay out the whole window in the
  // click's own task, once more than its frame does.
  useEffect(
    () =>
      wizardStore.subscribe((state, previous) => {
        const area = main.current;
        if (state.step !== previous.step && area && area.scrollTop !== 0) area.scrollTop = 0;
      }),
    [],
  );

  // One press acts once. The keyboard's focus stays where the user is: a control that goes away or is disabled with it
  // hands it on in its group, it is kept in view, every box that scrolls can be reached, and what
  // the keyboard moves it to shows its ring. The view of the main area stays where the user left
  // it when the screen shrinks under it, and the line the user reads stays where it is when help
  // opens or closes beside it, the language changes or the window takes another size: the place is
  // noted as the change is asked for, before anything is drawn anew.
  useEffect(() => {
    const stops = [installOnePress(), installFocusKeeper(), installFocusInView(), installScrollStops(), installKeyboardUse()];
    if (main.current && view.current) {
      stops.push(installViewReserve(main.current, view.current));
      const place = installReadingPlace(main.current, view.current);
      const hold = () => place.hold();
      i18n.on("languageChanged", hold);
      const unsubscribe = wizardStore.subscribe((state, previous) => {
        if (state.helpOpen !== previous.helpOpen) place.hold();
      });
      stops.push(place.stop, unsubscribe, () => i18n.off("languageChanged", hold));
    }
    return () => stops.forEach((stop) => stop());
  }, []);

  // Noted in the press that asks for help; a control of the panel itself asking again keeps it.
  const helpOpener = useRef<HTMLElement | null>(null);
  useEffect(
    () =>
      wizardStore.subscribe((state, previous) => {
        if (state.helpRequestId === previous.helpRequestId) return;
        const control = controlWithFocus();
        if (control !== null && control.closest(".shell__help") === null) helpOpener.current = control;
      }),
    [],
  );

  return (
    <WizardServicesProvider>
      <div className="shell">
        <header className="shell__header" data-focus-region="">
          <div className="shell__brand">
            <img src="/logo.png" alt="" aria-hidden="true" draggable={false} className="shell__logo" />
            <h1 className="shell__name">{t("app.name")}</h1>
            {info && (
              <span className="shell__version" data-testid="app-version">
                {t("app.version", { replace: { version: info.version } })}
              </span>
            )}
            <ExternalLink href={`https://${MAKER_SITE_HOST}`} data-testid="maker-link">
              {MAKER_SITE_HOST}
            </ExternalLink>
          </div>
          <div className="shell__tools">
            <LanguageButton />
            <HelpButton />
          </div>
        </header>
        <div className="shell__body">
          <aside className="shell__steps" data-focus-region="">
            <StepNav />
          </aside>
          <main className="shell__main" data-selectable="" data-focus-region="" ref={main} data-testid="main-area">
            <div ref={view}>{children}</div>
          </main>
          {helpOpen && <HelpAside opener={helpOpener} />}
        </div>
        <footer className="shell__footer">
          <span>{t("footer.copyright", { replace: { year: COPYRIGHT_YEAR } })}</span>
          <span className="shell__log-dir" title={info?.logDir ?? ""} data-testid="footer-log-dir">
            {info ? t("footer.logDir", { replace: { path: info.logDir } }) : ""}
          </span>
        </footer>
      </div>
    </WizardServicesProvider>
  );
}
