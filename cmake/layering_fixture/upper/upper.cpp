#include "upper/upper.h"

#include "face/face.h"
#include "face/inner.h"
#include "face/legacy.h"
#include "lower/lower.h"
  #  include "nowhere/thing.h"  // indented, with a comment
// #include "lower/lower.h" is not an include
