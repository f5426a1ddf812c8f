#include "checks/probe_mirrors.h"

#include "core/redact.h"

namespace qo::checks {

Task<Result<machine::MirrorSelection>> probe_mirrors(CheckContext ctx) {
  machine::MirrorSelection selection = co_await machine::select_mirrors(
      ctx.runtime, *ctx.http, *ctx.clock, ctx.config.mirrors, std::nullopt);
  for (auto& probe : selection.probes) probe.url = redact(probe.url);
  for (auto* entry : {&selection.npmRegistry, &selection.nodeDist}) {
    entry->url = redact(entry->url);
    entry->downloadPage = redact(entry->downloadPage);
  }
  co_return selection;
}

}  // namespace qo::checks
