// A backward include the check must refuse.
#include "bridge/Thing.h"
