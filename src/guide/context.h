#pragma once

// What the configure screen's commands read: the settings copy taken when the command started, the
// desktop opener that hands links to their handlers and the mask of the texts they show (the
// template and the values the page copies are values, never masked).

#include "config/app_config.h"
#include "platform/opener.h"
#include "secrets/mask.h"

namespace qo::guide {

struct GuideContext {
  config::AppConfig config;
  platform::Opener& opener;
  SecretMask secrets;
};

}  // namespace qo::guide
