import type { AppConfig, Platform } from "../../bridge/types";
import type { InstallItem, InstallQueueState, JobLog } from "./installQueueModel";
import { stepJobId } from "./installQueueModel";
import type { InstallQueueActions } from "./useInstallQueue";

/** What every flow of a card receives. */
export interface FlowProps {
  item: InstallItem;
  actions: InstallQueueActions;
  toolName: string;
  platform: Platform | null;
  config: AppConfig | null;
  log: JobLog | null;
  progress: { downloaded: number; total: number | null } | null;
}

/** The card's job output: the log under the step's install job id. */
export function jobLogOf(state: InstallQueueState, item: InstallItem): JobLog | null {
  const jobId = stepJobId(item.step);
  return jobId ? (state.jobs[jobId] ?? null) : null;
}

/** The card's download progress, while it downloads. */
export function progressOf(state: InstallQueueState, item: InstallItem): FlowProps["progress"] {
  return item.step.phase === "downloading" ? (state.downloads[item.step.jobId] ?? null) : null;
}
