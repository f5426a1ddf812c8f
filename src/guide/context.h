#pragma once

// What the configure screen's commands read: the settings copy taken when the command started and
// the desktop opener that hands links to their handlers.

#include "config/app_config.h"
#include "platform/opener.h"

namespace qo::guide {

struct GuideContext {
  config::AppConfig config;
  platform::Opener& opener;
};

}  // namespace qo::guide
