#pragma once

// Registers the pictures of ":/src_res/". A resource compiled into a static
// library is dropped by the linker unless something calls this; the widgets
// that show these pictures call it before they use them.
void initCommonResources();
