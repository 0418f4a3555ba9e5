// util/msg_hook.cpp: one process-wide slot where an application module publishes a handler.

#include <vexo/sysutil.h>

extern "C" {

VEXO_API vexo_msg_sync_handler g_msg_sync_handler_cb = nullptr;

// One aligned word, read and written whole; the atomic builtins keep it a single access
// without making the exported variable anything but a plain pointer.
VEXO_API vexo_msg_sync_handler set_msg_sync_handler_cb(vexo_msg_sync_handler handler) {
  __atomic_store_n(&g_msg_sync_handler_cb, handler, __ATOMIC_RELAXED);
  return handler;
}

VEXO_API vexo_msg_sync_handler get_msg_sync_handler_cb(void) {
  return __atomic_load_n(&g_msg_sync_handler_cb, __ATOMIC_RELAXED);
}

}  // extern "C"
