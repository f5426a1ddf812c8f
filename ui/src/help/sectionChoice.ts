/** The help request the panel last chose a section for. */
export interface ActedRequest {
  lang: string;
  requestId: number;
}

export interface SectionChoiceInput {
  /** What the panel last acted on since it was shown, or null. */
  acted: ActedRequest | null;
  lang: string;
  requestId: number;
  /** The section the latest help request asked for, or null. */
  requestedId: string | null;
  /** The section of the current wizard step, or null. */
  stepSectionId: string | null;
  /** The section last selected, by language. */
  selected: Readonly<Record<string, string>>;
}

/** Whether the panel must choose a section: a new help request, or another language. */
export function needsSectionChoice(acted: ActedRequest | null, lang: string, requestId: number): boolean {
  return acted === null || acted.requestId !== requestId || acted.lang !== lang;
}

/**
 * The sections to try, best first. A new request brings its own section first; a panel just shown
 * prefers the current step's section over the one last read, and an open panel keeps what it shows
 * (in the new language, when the language changed) before it falls back to the current step's.
 */
export function sectionCandidates({ acted, lang, requestId, requestedId, stepSectionId, selected }: SectionChoiceInput) {
  const candidates: Array<string | null | undefined> = [];
  if (acted === null || acted.requestId !== requestId) candidates.push(requestedId);
  if (acted === null) {
    candidates.push(stepSectionId, selected[lang]);
  } else {
    if (acted.lang !== lang) candidates.push(selected[acted.lang]);
    candidates.push(selected[lang], stepSectionId);
  }
  return candidates;
}
