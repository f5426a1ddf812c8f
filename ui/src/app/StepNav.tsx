import { Check } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cx } from "../components/cx";
import { Icon } from "../components/Icon";
import { keyFor } from "../i18n/keys";
import { stepPlace, wizardProgressSteps } from "./steps";
import { useWizardStore, wizardStore } from "./wizardStore";

/** The step list: current, done and disabled entries; a click goes to an enabled step. */
export function StepNav() {
  const { t } = useTranslation();
  const step = useWizardStore((state) => state.step);
  const furthestStep = useWizardStore((state) => state.furthestStep);
  const locked = useWizardStore((state) => state.navigationLocked);
  const currentPlace = stepPlace(step);
  const furthestPlace = stepPlace(furthestStep);

  return (
    <nav aria-label="wizard steps" className="step-nav" data-testid="step-nav">
      <ol className="step-nav__list">
        {wizardProgressSteps.map((entry, index) => {
          const current = index === currentPlace;
          const done = index < currentPlace;
          const disabled = index > furthestPlace || (locked && !current);
          const state = current ? "current" : done ? "done" : "todo";
          return (
            <li key={entry}>
              <button
                type="button"
                className={cx("step-nav__entry", current && "step-nav__entry--current", done && "step-nav__entry--done")}
                aria-current={current ? "step" : undefined}
                disabled={disabled}
                data-testid={`step-${entry}`}
                data-state={state}
                onClick={() => {
                  if (!current) wizardStore.getState().goTo(entry);
                }}
              >
                <span className="step-nav__marker" aria-hidden="true">
                  {done ? <Icon of={Check} className="step-nav__check" /> : index + 1}
                </span>
                <span className="step-nav__label">{t(keyFor.step(entry))}</span>
              </button>
            </li>
          );
        })}
      </ol>
    </nav>
  );
}
