import { SquareTerminal } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { CliCheck } from "../../bridge/types";
import { DefinitionList, type DefinitionItem } from "../../components/DefinitionList";
import { Icon } from "../../components/Icon";
import { OutputBlock, ResultSection } from "../../components/results/ResultSection";
import { keyFor } from "../../i18n/keys";

/** Whether the tool's command ran in a fresh session, where from, and what it printed when it failed. */
export function CliCheckView({ cli }: { cli: CliCheck }) {
  const { t } = useTranslation();
  const items: DefinitionItem[] = [];
  if (cli.version !== null) items.push({ key: "version", label: t("verify:results.version"), value: cli.version, mono: true });
  if (cli.path !== null) items.push({ key: "path", label: t("verify:results.path"), value: cli.path, mono: true });
  if (!cli.ok && cli.errorClass !== null) {
    items.push({ key: "class", label: t("verify:results.errorClass"), value: t(keyFor.errorClass(cli.errorClass)) });
  }
  const output = !cli.ok && cli.outputTail !== null && cli.outputTail !== "" ? cli.outputTail : null;
  return (
    <ResultSection
      icon={<Icon of={SquareTerminal} />}
      title={t("verify:results.cli")}
      status={cli.ok ? "pass" : "fail"}
      statusLabel={t(cli.ok ? "verify:results.cliOk" : "verify:results.cliFail")}
      body={
        <>
          <DefinitionList items={items} />
          {output !== null && <OutputBlock label={t("verify:results.outputTail")} text={output} />}
        </>
      }
      testId="cli-check"
    />
  );
}
