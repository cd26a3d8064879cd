// The patch generator the release command uses.
#pragma once

#include "tools/publish/content_root.h"

namespace vh::publish {

PatchMaker ReleasePatchMaker();

}  // namespace vh::publish
