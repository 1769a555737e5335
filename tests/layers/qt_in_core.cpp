// A core file that includes Qt: the layer check must refuse it.
#include <QString>
