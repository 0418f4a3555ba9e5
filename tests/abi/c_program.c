/* A plain C99 program using libvexo: the public headers are C and the library links. */
#include <stdio.h>
#include <vexo/vexo.h>

struct item {
  struct list_head link;
  int value;
};

int main(void) {
  struct list_head head;
  struct item a = {{0, 0}, 1};
  fd_set set;
  INIT_LIST_HEAD(&head);
  list_add(&a.link, &head);
  FD_ZERO(&set);
  if (list_is_singular(&head) != 1 || sock_fd_add(3, -1, &set) != 3 || vexo_get_us() <= 0) {
    printf("c program: FAILED\n");
    return 1;
  }
  printf("c program: ok\n");
  return 0;
}
