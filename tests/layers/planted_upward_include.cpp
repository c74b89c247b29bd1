// A file of the update layer that includes a header of the store, the layer above it. Built only
// by the test layers.upward_include_does_not_compile, which passes when the compiler cannot find
// the header: the update layer's include folder must not show the store's.
#include "portable/update/store/prune.h"
