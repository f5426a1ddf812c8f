import { AppWindow, ExternalLink as ExternalLinkIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "../../app/appStore";
import { CODEX_IDE_EXTENSION_PAGE } from "../../app/site";
import { api } from "../../bridge/api";
import { Button } from "../../components/Button";
import { Icon } from "../../components/Icon";
import { ValueField } from "../../components/ValueField";
import { keyFor } from "../../i18n/keys";
import { launchCommandFor, launchOptionKey, launchOptionTool, type LaunchOptionId } from "./doneModel";

/** One way to start working with what was set up: the IDE extension's page, or a command to run. */
export function LaunchOption({ option }: { option: LaunchOptionId }) {
  const { t } = useTranslation();
  const config = useAppStore((state) => state.config);
  const key = launchOptionKey[option];
  const tool = launchOptionTool[option];
  return (
    <div className="launch-option" data-option={option} data-testid={`launch-${option}`}>
      <h4 className="launch-option__name">
        <Icon of={AppWindow} />
        {t(`done.launch.${key}.name`)}
      </h4>
      <p className="launch-option__body">{t(`done.launch.${key}.body`)}</p>
      {tool === null ? (
        <Button
          variant="secondary"
          size="sm"
          className="launch-option__open"
          leftIcon={<Icon of={ExternalLinkIcon} />}
          opensOutside
          // Nothing waits for the browser, and a failure to open it shows nothing.
          onClick={() => api.openExternal(CODEX_IDE_EXTENSION_PAGE).catch(() => undefined)}
          data-testid="launch-open-ide-page"
        >
          {t(`done.launch.${key}.open`)}
        </Button>
      ) : (
        <ValueField
          label={t("help:done.commandLabel", { replace: { tool: t(keyFor.tool(tool)) } })}
          value={launchCommandFor(tool, config)}
        />
      )}
    </div>
  );
}
