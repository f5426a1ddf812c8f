import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "../../app/appStore";
import { installRequestStore } from "../../app/installRequestStore";
import { WizardNav } from "../../app/WizardNav";
import { wizardStore } from "../../app/wizardStore";
import { Callout } from "../../components/Callout";
import { lookup } from "../../i18n";
import { InstallItemCard } from "./InstallItemCard";
import { allHandled, chooseTargets, handledCount, navigationLocked } from "./installQueueModel";
import { useInstallQueue } from "./useInstallQueue";

/** What the screen shows, fixed when it opens. */
function openingTargets() {
  const { snapshot, selectedTools } = wizardStore.getState();
  const { requested, skipped } = installRequestStore.getState();
  const targets = chooseTargets(snapshot, selectedTools, requested);
  return { targets, skipped: skipped.filter((target) => targets.includes(target)), hadSnapshot: snapshot !== null };
}

/** The install step: one card per missing component, each showing its plan before anything runs. */
export function InstallStep() {
  const { t } = useTranslation("install");
  const [opening] = useState(openingTargets);
  const { targets } = opening;
  const { state, actions } = useInstallQueue(targets, opening.skipped);
  const config = useAppStore((app) => app.config);
  const platform = useAppStore((app) => app.info?.platform ?? null);

  const locked = navigationLocked(state);
  const everyHandled = allHandled(state, targets);
  useEffect(() => {
    wizardStore.getState().setNavigationLocked(locked);
  }, [locked]);
  useEffect(() => () => wizardStore.getState().setNavigationLocked(false), []);

  return (
    <div className="screen install" data-testid="install-step" data-locked={locked}>
      <div>
        <h2 className="screen__title">{t("screen.title")}</h2>
        <p className="screen__intro">{t("screen.intro")}</p>
      </div>

      {targets.length === 0 ? (
        opening.hadSnapshot ? (
          <Callout variant="success" title={t("screen.nothingNeeded")} data-testid="install-nothing-needed">
            {t("screen.nothingNeededHint")}
          </Callout>
        ) : (
          <Callout variant="info" data-testid="install-no-snapshot">
            {t("screen.noSnapshot")}
          </Callout>
        )
      ) : (
        <>
          <Callout variant={everyHandled ? "success" : "info"} data-testid="install-progress">
            {everyHandled
              ? t("screen.allDone")
              : `${lookup(t, "screen.progress", { done: handledCount(state, targets), total: targets.length })} · ${t("screen.pendingHint")}`}
          </Callout>
          {targets.map((target) => {
            const item = state.items[target];
            return item ? (
              <InstallItemCard key={target} item={item} state={state} actions={actions} config={config} platform={platform} />
            ) : null;
          })}
        </>
      )}

      <WizardNav
        onBack={() => wizardStore.getState().back()}
        onNext={() => wizardStore.getState().next()}
        backDisabled={locked}
        nextDisabled={locked || !everyHandled}
        extra={
          locked ? (
            <span className="install__locked" data-testid="install-locked">
              {t("screen.navigationLocked")}
            </span>
          ) : undefined
        }
      />
    </div>
  );
}
