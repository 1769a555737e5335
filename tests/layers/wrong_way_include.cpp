// A tiffio/ file that reaches up into merge/: the layer check must refuse it.
#include "merge/merge_engine.h"
#include "platform/text.h"
