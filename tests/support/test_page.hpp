// The desktop tests' page (tests/support/test_page): it shows in its elements what the bridge
// carried, so the tests can watch calls and events arrive.
#pragma once

#include "bridge/embedded_asset.hpp"

namespace vekora::bridge {

extern const AssetTable TEST_PAGE_ASSETS;

}  // namespace vekora::bridge
