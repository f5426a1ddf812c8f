import { ArrowLeft, ArrowRight } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../components/Button";
import { Icon } from "../components/Icon";

export interface WizardNavProps {
  onBack?: () => void;
  onNext?: () => void;
  backLabel?: ReactNode;
  nextLabel?: ReactNode;
  backDisabled?: boolean;
  nextDisabled?: boolean;
  nextLoading?: boolean;
  extra?: ReactNode;
}

/** The bar of back and next buttons at the foot of a screen. */
export function WizardNav({
  onBack,
  onNext,
  backLabel,
  nextLabel,
  backDisabled = false,
  nextDisabled = false,
  nextLoading = false,
  extra,
}: WizardNavProps) {
  const { t } = useTranslation();
  return (
    <div className="wizard-nav">
      <div className="wizard-nav__side">
        {onBack && (
          <Button
            variant="secondary"
            disabled={backDisabled}
            leftIcon={<Icon of={ArrowLeft} />}
            onClick={onBack}
            data-testid="wizard-back"
          >
            {backLabel ?? t("actions.back")}
          </Button>
        )}
      </div>
      <div className="wizard-nav__extra">{extra}</div>
      <div className="wizard-nav__side wizard-nav__side--end">
        {onNext && (
          <Button disabled={nextDisabled} loading={nextLoading} onClick={onNext} data-testid="wizard-next">
            {nextLabel ?? t("actions.next")}
            {!nextLoading && <Icon of={ArrowRight} />}
          </Button>
        )}
      </div>
    </div>
  );
}
