/*
 * Passes the context's configured mirrors and secrets to the shared mirror selection and returns
 * its answer unchanged.
 */
#include "checks/probe_mirrors.h"

namespace qo::checks {

Task<Result<machine::MirrorSelection>> probe_mirrors(CheckContext ctx) {
  co_return co_await machine::select_mirrors(ctx.runtime, *ctx.http, *ctx.clock, ctx.config.mirrors,
                                             std::nullopt, ctx.secrets);
}

}  // namespace qo::checks
