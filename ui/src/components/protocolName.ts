import { lookup, type Translate } from "../i18n";

/** A gateway protocol by its name in the guide texts. */
export function protocolDisplayName(t: Translate, protocol: string): string {
  return lookup(t, `guide:values.protocolValue.${protocol}`);
}
