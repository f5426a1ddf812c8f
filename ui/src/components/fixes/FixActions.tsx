import {
  ArrowRight,
  BookOpen,
  ChevronUp,
  Download,
  Eraser,
  ExternalLink,
  Globe,
  RefreshCw,
  Store,
  Wrench,
} from "lucide-react";
import { Suspense, useEffect, useId, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { lazyComponent } from "../lazyComponent";
import { api } from "../../bridge/api";
import { ErrorAlert } from "../ErrorAlert";
import type { FixAction, InstallTarget, TextMap } from "../../bridge/types";
import { lookup, lookupOr } from "../../i18n";
import { keyFor } from "../../i18n/keys";
import { Button, type ButtonSize, type ButtonVariant } from "../Button";
import { Callout } from "../Callout";
import { cx } from "../cx";
import { Icon } from "../Icon";
import { maskUrlPasswords } from "../urlPassword";
import { useWizardServices } from "../wizardServices";
import { RemediationOutcome, type RemediationOutcomeRecord } from "./RemediationOutcome";

export interface FixActionsProps {
  fixes: FixAction[];
  onRerun?: () => void;
  onInstall?: (target: InstallTarget) => void;
  /**
   * Given, the host shows the repairs' outcomes itself: it hears of each one
   * (and of null when another repair starts) and this element shows none.
   */
  onOutcome?: (outcome: RemediationOutcomeRecord | null) => void;
  size?: ButtonSize;
  className?: string;
}

// Where an instruction tells the user to type a tool's command, it names the program the tool's
// install puts on PATH (its settings entry, found by the tool's name), not the tool's name.
function instructionParams(params: TextMap, toolCommand: (displayName: string) => string | undefined): TextMap {
  const tool = params.tool;
  if (tool === undefined) return params;
  const binary = toolCommand(tool) ?? "";
  return { ...params, command: binary !== "" ? binary : tool };
}

// The values as an instruction's text draws them: an address's password masked.
function drawnParams(params: TextMap): TextMap {
  return Object.fromEntries(Object.entries(params).map(([key, value]) => [key, maskUrlPasswords(value, "value")]));
}

// The repair dialogs arrive in chunks of their own when first opened.
const PathRepairDialog = lazyComponent(() => import("./PathRepairDialog"), "PathRepairDialog");
const EnvCleanupDialog = lazyComponent(() => import("./EnvCleanupDialog"), "EnvCleanupDialog", ["checks"]);

type OpenDialog = { kind: "repair_path"; dir: string } | { kind: "clean_env_vars"; names: string[] };

interface FixButton {
  variant: ButtonVariant;
  icon: ReactNode;
  label: string;
  title?: string;
  /** What opens something outside answers the opening's promise. */
  onClick: () => unknown;
  expanded?: boolean;
  controls?: string;
  /** Opens a page in the browser or a system page. */
  opensOutside?: boolean;
}

/** The one-click fixes of a check result or diagnosis, with the two repair dialogs. */
export function FixActions({ fixes, onRerun, onInstall, onOutcome, size = "sm", className }: FixActionsProps) {
  const { t } = useTranslation();
  const { goTo, toolCommand } = useWizardServices();
  const instanceId = useId();
  const [unfolded, setUnfolded] = useState<ReadonlySet<number>>(new Set());
  const [error, setError] = useState<unknown>(null);
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  const [outcome, setOutcome] = useState<RemediationOutcomeRecord | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // A failure is held as it came; ErrorAlert makes it readable (a bare rejection reads as unknown).
  const hold = (failure: unknown) => setError(() => failure ?? "");

  const instructionsId = (index: number) => `${instanceId}-instructions-${index}`;

  const openPage = (open: () => Promise<unknown>) => {
    setError(null);
    return open().catch((failure: unknown) => {
      if (mounted.current) hold(failure);
    });
  };

  const openRepair = (next: OpenDialog) => {
    setError(null);
    setOutcome(null);
    onOutcome?.(null);
    setDialog(next);
  };

  const toggleInstructions = (index: number) =>
    setUnfolded((current) => {
      const next = new Set(current);
      if (!next.delete(index)) next.add(index);
      return next;
    });

  // After a repair the host checks again; a host that re-runs its row replaces this
  // element, so such a host keeps the outcome on screen itself (`onOutcome`).
  const repaired = (record: RemediationOutcomeRecord) => {
    if (onOutcome) onOutcome(record);
    else setOutcome(record);
    onRerun?.();
  };

  const buttonFor = (fix: FixAction, index: number): FixButton | null => {
    switch (fix.kind) {
      case "open_url":
        return {
          variant: "secondary",
          icon: <Icon of={ExternalLink} />,
          label: lookup(t, "fixes.open_url", { label: lookupOr(t, keyFor.fixLabel(fix.labelCode), {}, fix.labelCode) }),
          title: maskUrlPasswords(fix.url, "value"),
          opensOutside: true,
          onClick: () => openPage(() => api.openExternal(fix.url)),
        };
      case "go_to_step":
        return {
          variant: "secondary",
          icon: <Icon of={ArrowRight} />,
          label: lookup(t, "fixes.go_to_step", { step: lookup(t, keyFor.step(fix.step)) }),
          onClick: () => goTo(fix.step),
        };
      case "install":
        return {
          variant: "primary",
          icon: <Icon of={Download} />,
          label: lookup(t, "fixes.install", { tool: lookup(t, keyFor.tool(fix.tool)) }),
          onClick: () => (onInstall ? onInstall(fix.tool) : goTo("install")),
        };
      case "instructions": {
        const open = unfolded.has(index);
        return {
          variant: "secondary",
          icon: <Icon of={open ? ChevronUp : BookOpen} />,
          label: open ? t("ui.hideInstructions") : t("fixes.instructions"),
          onClick: () => toggleInstructions(index),
          expanded: open,
          controls: instructionsId(index),
        };
      }
      case "repair_path":
        return {
          variant: "primary",
          icon: <Icon of={Wrench} />,
          label: t("fixes.repair_path"),
          title: fix.dir,
          onClick: () => openRepair({ kind: "repair_path", dir: fix.dir }),
        };
      case "clean_env_vars":
        return {
          variant: "primary",
          icon: <Icon of={Eraser} />,
          label: t("fixes.clean_env_vars"),
          title: fix.names.join(", "),
          onClick: () => openRepair({ kind: "clean_env_vars", names: fix.names }),
        };
      case "open_system_uri":
        return {
          variant: "secondary",
          icon: <Icon of={fix.uri === "ms_store_codex_app" ? Store : Globe} />,
          label: t(`fixes.open_system_uri.${fix.uri}`),
          title: t(`fixes.open_system_uri_hint.${fix.uri}`),
          opensOutside: true,
          onClick: () => openPage(() => api.openSystemUri(fix.uri)),
        };
      case "rerun":
        if (!onRerun) return null;
        return { variant: "secondary", icon: <Icon of={RefreshCw} />, label: t("fixes.rerun"), onClick: onRerun };
      default:
        return null;
    }
  };

  if (fixes.length === 0 && outcome === null && error === null && dialog === null) return null;

  const buttons = fixes
    .map((fix, index) => ({ fix, index, button: buttonFor(fix, index) }))
    .filter((entry): entry is { fix: FixAction; index: number; button: FixButton } => entry.button !== null);

  return (
    <div className={cx("fix-actions", className)} data-testid="fix-actions">
      {buttons.length > 0 && (
        <div className="fix-actions__buttons">
          {buttons.map(({ fix, index, button }) => (
            <Button
              key={index}
              variant={button.variant}
              size={size}
              leftIcon={button.icon}
              title={button.title}
              aria-expanded={button.expanded}
              aria-controls={button.expanded ? button.controls : undefined}
              opensOutside={button.opensOutside}
              onClick={button.onClick}
              data-testid={`fix-${fix.kind}`}
              data-fix-index={index}
            >
              {button.label}
            </Button>
          ))}
        </div>
      )}
      {fixes.map((fix, index) =>
        fix.kind === "instructions" && unfolded.has(index) ? (
          <Callout key={index} id={instructionsId(index)} variant="info" data-testid="fix-instructions-text">
            <p className="fix-actions__instructions">{lookup(t, fix.code, drawnParams(instructionParams(fix.params ?? {}, toolCommand)))}</p>
          </Callout>
        ) : null,
      )}
      {outcome !== null && <RemediationOutcome outcome={outcome} />}
      {error !== null && (
        <div data-testid="fix-error">
          <ErrorAlert error={error} />
        </div>
      )}
      <Suspense fallback={null}>
        {dialog?.kind === "repair_path" && (
          <PathRepairDialog
            dir={dialog.dir}
            onApplied={(result) => repaired({ kind: "repair_path", dir: dialog.dir, result })}
            onError={hold}
            onClose={() => setDialog(null)}
          />
        )}
        {dialog?.kind === "clean_env_vars" && (
          <EnvCleanupDialog
            names={dialog.names}
            onApplied={(result) => repaired({ kind: "clean_env_vars", result })}
            onError={hold}
            onClose={() => setDialog(null)}
          />
        )}
      </Suspense>
    </div>
  );
}
