/* A program built out of tree against an installed libvexo. */
#include <stdio.h>
#include <vexo/vexo.h>

int main(void) {
  struct list_head head;
  INIT_LIST_HEAD(&head);
  if (!list_empty(&head) || vexo_get_us() <= 0) return 1;
  printf("consumer: ok\n");
  return 0;
}
