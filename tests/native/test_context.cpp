// The unit tests run without the generated context of the real build.
#include "framework/context.h"

namespace fw {

Context generate_context() {
  Context c;
  c.product_name = "Orvane Pellan";
  c.version = "1.0.56";
  c.identifier = "com.orvane.pellan";
  return c;
}

}  // namespace fw
