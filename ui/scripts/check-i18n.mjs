#!/usr/bin/env node
// Checks the translation resources: both languages hold the same namespaces and
// keys, every key has the same placeholders in both, no text is empty, and keys
// have one to four components. Prints every fault and exits 1 when there is one.

import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const LANGUAGES = ["zh-CN", "en"];
const MAX_KEY_DEPTH = 4;
const PLACEHOLDER = /\{\{\s*([^{}]+?)\s*\}\}/g;

/** Flattens a tree of records into key → leaf, reporting leaves that are not texts. */
function flatten(tree, prefix, out, faults, where) {
  for (const [name, value] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === "string") out.set(key, value);
    else if (value !== null && typeof value === "object" && !Array.isArray(value)) flatten(value, key, out, faults, where);
    else faults.push(`${where}: ${key} is not a text`);
  }
  return out;
}

function placeholders(text) {
  return [...new Set([...text.matchAll(PLACEHOLDER)].map((match) => match[1]))].sort();
}

/**
 * resources: { [language]: { [namespace]: tree } }. Returns the list of faults
 * (empty when the resources are sound).
 */
export function checkTranslations(resources, languages = LANGUAGES) {
  const faults = [];
  const [base, ...others] = languages;
  const flat = {};
  for (const language of languages) {
    flat[language] = {};
    for (const [namespace, tree] of Object.entries(resources[language] ?? {})) {
      flat[language][namespace] = flatten(tree ?? {}, "", new Map(), faults, `${language}/${namespace}`);
    }
  }

  for (const language of languages) {
    for (const [namespace, keys] of Object.entries(flat[language])) {
      for (const [key, text] of keys) {
        if (text.trim() === "") faults.push(`${language}/${namespace}: ${key} is empty`);
        const depth = key.split(".").length;
        if (depth > MAX_KEY_DEPTH) faults.push(`${language}/${namespace}: ${key} has more than ${MAX_KEY_DEPTH} components`);
      }
    }
  }

  for (const other of others) {
    const namespaces = new Set([...Object.keys(flat[base]), ...Object.keys(flat[other])]);
    for (const namespace of namespaces) {
      const a = flat[base][namespace];
      const b = flat[other][namespace];
      if (!a || !b) {
        faults.push(`${namespace}: namespace missing in ${a ? other : base}`);
        continue;
      }
      for (const [key, text] of a) {
        if (!b.has(key)) {
          faults.push(`${namespace}: ${key} missing in ${other}`);
          continue;
        }
        const left = placeholders(text).join(", ");
        const right = placeholders(b.get(key)).join(", ");
        if (left !== right) faults.push(`${namespace}: ${key} placeholders differ: ${base} [${left}] vs ${other} [${right}]`);
      }
      for (const key of b.keys()) {
        if (!a.has(key)) faults.push(`${namespace}: ${key} missing in ${base}`);
      }
    }
  }
  return faults;
}

/** Reads locales/<language>/<namespace>.json under the given folder. */
export function readResources(localesDir, languages = LANGUAGES) {
  const resources = {};
  for (const language of languages) {
    resources[language] = {};
    const dir = join(localesDir, language);
    for (const file of readdirSync(dir).filter((name) => name.endsWith(".json"))) {
      resources[language][file.slice(0, -".json".length)] = JSON.parse(readFileSync(join(dir, file), "utf8"));
    }
  }
  return resources;
}

function main() {
  const here = dirname(fileURLToPath(import.meta.url));
  const localesDir = join(here, "..", "src", "i18n", "locales");
  let faults;
  try {
    faults = checkTranslations(readResources(localesDir));
  } catch (failure) {
    console.error(`check-i18n: ${failure instanceof Error ? failure.message : String(failure)}`);
    process.exit(1);
  }
  if (faults.length > 0) {
    for (const fault of faults) console.error(`check-i18n: ${fault}`);
    console.error(`check-i18n: ${faults.length} fault(s)`);
    process.exit(1);
  }
  let keys = 0;
  for (const tree of Object.values(readResources(localesDir)[LANGUAGES[0]])) keys += countLeaves(tree);
  console.log(`check-i18n: ${LANGUAGES.join(" and ")} agree on ${keys} keys`);
}

function countLeaves(tree) {
  return Object.values(tree).reduce((sum, value) => sum + (typeof value === "string" ? 1 : countLeaves(value)), 0);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) main();
