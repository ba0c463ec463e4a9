#include "lower/lower.h"

#include <string>
