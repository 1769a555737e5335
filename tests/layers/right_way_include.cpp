// A pages/ file that uses only the layers below it: the layer check must accept it.
#include "images/decoded_image.h"
#include "pages/page_tags.h"
#include "tiffio/tiff_open.h"
#include <tiffio.h>
