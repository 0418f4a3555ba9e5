/* A program built out of tree against an installed libvexo and its development files,
 * the motor's ioctl header among them. */
#include <stdio.h>
#include <tiltpan/tiltpan_ioctl.h>
#include <vexo/vexo.h>

int main(void) {
  struct list_head head;
  INIT_LIST_HEAD(&head);
  if (!list_empty(&head) || vexo_get_us() <= 0) return 1;
  printf("consumer: ok (state ioctl %#lx)\n", (unsigned long)MOTOR_IOC_GET_STATE);
  return 0;
}
