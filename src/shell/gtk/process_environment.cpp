#include "shell/gtk/process_environment.h"

#include <glib.h>

namespace tarrymark::gtk {

void prepare_process_environment() {
  // Two small pages need no DMA-BUF buffers between the web process and ours: the shared-memory
  // path saves the EGL set-up it costs here, about 4 MB.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace tarrymark::gtk
