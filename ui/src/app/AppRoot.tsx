import { useEffect, useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { applyLanguage, initialLanguage } from "../i18n/language";
import { appStore, useAppStore } from "./appStore";
import { AppShell } from "./AppShell";
import { StepRouter } from "./StepRouter";

function StartupError({ message }: { message: string }) {
  const { t } = useTranslation();
  return (
    <div className="startup-error" data-testid="startup-error">
      <div className="startup-error__card" role="alert">
        <h1 className="startup-error__title">{t("errors.title")}</h1>
        <p className="startup-error__message" data-selectable="">
          {t("errors.generic", { replace: { message } })}
        </p>
      </div>
    </div>
  );
}

/** Start-up, the language from the application information, and the full-screen error. */
export function AppRoot() {
  const info = useAppStore((state) => state.info);
  const error = useAppStore((state) => state.error);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void appStore.getState().bootstrap();
  }, []);

  // Applied as the information is drawn, before anything can read the page without it.
  useLayoutEffect(() => {
    if (info) applyLanguage(initialLanguage(info.localeHint));
  }, [info]);

  if (error !== null) return <StartupError message={error} />;
  return (
    <AppShell>
      <StepRouter />
    </AppShell>
  );
}
