import { Globe, ListTree } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { GatewayCheck, ModelList } from "../../bridge/types";
import type { Translate } from "../../i18n";
import { keyFor } from "../../i18n/keys";
import { DefinitionList, type DefinitionItem } from "../DefinitionList";
import { formatDuration } from "../format";
import { Icon } from "../Icon";
import { OutputBlock, ResultSection } from "./ResultSection";

function timingItems(t: Translate, gateway: GatewayCheck): DefinitionItem[] {
  const items: DefinitionItem[] = [];
  if (gateway.httpStatus !== null) {
    items.push({ key: "status", label: t("verify:results.httpStatus"), value: String(gateway.httpStatus), mono: true });
  }
  if (gateway.latencyMs !== null) {
    items.push({ key: "latency", label: t("verify:results.latency"), value: formatDuration(gateway.latencyMs) });
  }
  return items;
}

function errorClassItem(t: Translate, gateway: GatewayCheck): DefinitionItem[] {
  if (gateway.ok || gateway.errorClass === null) return [];
  return [{ key: "class", label: t("verify:results.errorClass"), value: t(keyFor.errorClass(gateway.errorClass)) }];
}

function checkBody(t: Translate, items: DefinitionItem[], message: string | null): ReactNode {
  return (
    <>
      <DefinitionList items={items} />
      {message !== null && message !== "" && <OutputBlock label={t("verify:results.message")} text={message} />}
    </>
  );
}

/** The one test request to the gateway; skipped when none was sent. */
export function GatewayCheckView({ gateway }: { gateway: GatewayCheck | null }) {
  const { t } = useTranslation();
  const title = t("verify:results.gateway");
  if (gateway === null) {
    return (
      <ResultSection icon={<Icon of={Globe} />} title={title} status="skipped" statusLabel={t("verify:results.gatewaySkipped")} testId="gateway-check" />
    );
  }
  return (
    <ResultSection
      icon={<Icon of={Globe} />}
      title={title}
      status={gateway.ok ? "pass" : "fail"}
      statusLabel={t(gateway.ok ? "verify:results.gatewayOk" : "verify:results.gatewayFail")}
      body={checkBody(t, [...timingItems(t, gateway), ...errorClassItem(t, gateway)], gateway.message)}
      testId="gateway-check"
    />
  );
}

/** The gateway's model list: reached or not, and how many models it offers. */
export function ModelListCheckView({ list }: { list: ModelList }) {
  const { t } = useTranslation();
  const { gateway } = list;
  const outcome: DefinitionItem[] = gateway.ok
    ? [{ key: "count", label: t("verify:results.modelsCount"), value: String(list.models.length) }]
    : errorClassItem(t, gateway);
  return (
    <ResultSection
      icon={<Icon of={ListTree} />}
      title={t("verify:results.modelList")}
      status={gateway.ok ? "pass" : "fail"}
      statusLabel={t(gateway.ok ? "verify:results.modelListOk" : "verify:results.modelListFail")}
      body={checkBody(t, [...timingItems(t, gateway), ...outcome], gateway.message)}
      testId="model-list-check"
    />
  );
}
