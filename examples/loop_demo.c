/*
 * loop_demo.c: the event loop on its own thread, with a periodic timer, a one-shot timer
 * added from another thread, and a watched UDP socket on loopback.
 *
 * Build against an installed libvexo:
 *   cc -std=c99 loop_demo.c -I<prefix>/include -L<prefix>/lib -lvexo -lpthread
 */
#define _DEFAULT_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vexo/vexo.h>

/* Serves two timers and a socket from one loop thread while main sleeps on a condition variable.
   main registers the periodic timer and the socket before starting the loop; a second thread then
   adds the one-shot timer and sends three datagrams. Callbacks report through note, which counts
   under lock and wakes main. Once five ticks, one one-shot and three datagrams are in, main joins
   the sender, then removes its entries and exits. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int ticks, one_shots, datagrams;
/* Set before either thread is created and not changed afterwards, so elapsed_ms reads it without
   the lock. */
static int64_t start_us;

static double elapsed_ms(void) { return (double)(vexo_get_us() - start_us) / 1000.0; }

/* Counting under the lock keeps a wake-up from falling between main's test of the counters and its
   wait. */
static void note(int *counter) {
  pthread_mutex_lock(&lock);
  ++*counter;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
}

static void on_tick(void *arg) {
  (void)arg;
  printf("%8.1f ms  periodic timer: tick %d\n", elapsed_ms(), ticks + 1);
  note(&ticks);
}

static void on_one_shot(void *arg) {
  printf("%8.1f ms  one-shot timer from %s fired\n", elapsed_ms(), (const char *)arg);
  note(&one_shots);
}

static int on_readable(int fd) {
  char text[64];
  /* Leaves one byte for the terminator: at most 63 bytes are kept, and the rest of a longer
     datagram is dropped. An empty datagram gives n = 0 and still counts. */
  ssize_t n = recv(fd, text, sizeof text - 1, 0);
  if (n < 0) return -1;
  text[n] = '\0';
  printf("%8.1f ms  socket %d readable: \"%s\"\n", elapsed_ms(), fd, text);
  note(&datagrams);
  return 0;
}

static void *run_loop(void *arg) {
  (void)arg;
  inet_start_loop();
  return NULL;
}

static void *other_thread(void *arg) {
  /* Points at main's local addr, which stays alive because main joins this thread before
     returning. */
  const struct sockaddr_in *to = arg;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int i;
  usleep(300000);
  printf("%8.1f ms  other thread adds a 500 ms one-shot timer\n", elapsed_ms());
  /* Due about 800 ms after this thread starts, while the sends and pauses end near 750 ms. The
     argument is a string literal, so it outlives the thread. */
  if (inet_add_high_precision_timer(on_one_shot, "the other thread", 500, INET_TIMER_ONESHOT) < 0)
    printf("adding the one-shot timer failed\n");
  for (i = 1; i <= 3; ++i) {
    char text[32];
    snprintf(text, sizeof text, "datagram %d", i);
    sendto(fd, text, strlen(text), 0, (const struct sockaddr *)to, sizeof *to);
    usleep(150000);
  }
  close(fd);
  return NULL;
}

int main(void) {
  struct sockaddr_in addr;
  socklen_t len = sizeof addr;
  pthread_t loop_thread, sender;
  int fd, timer, watcher;
  char path[64];

  start_us = vexo_get_us();
  if (inet_init() != 0) {
    fprintf(stderr, "loop_demo: the loop has no wake-up socket\n");
    return 1;
  }
  fd = socket(AF_INET, SOCK_DGRAM, 0);
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  /* Port 0, left by memset, lets the system choose a free one; getsockname writes it back into
     addr for the message and the sender. */
  if (fd < 0 || bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0 ||
      getsockname(fd, (struct sockaddr *)&addr, &len) != 0) {
    perror("loop_demo: UDP socket");
    return 1;
  }
  timer = inet_add_high_precision_timer(on_tick, NULL, 200, INET_TIMER_PERIODIC);
  watcher = inet_add_socket(fd, on_readable, NULL, NULL);
  if (timer < 0 || watcher < 0) {
    fprintf(stderr, "loop_demo: registering with the loop failed\n");
    return 1;
  }
  printf("watching UDP 127.0.0.1:%u, ticking every 200 ms\n", ntohs(addr.sin_port));
  pthread_create(&loop_thread, NULL, run_loop, NULL);
  pthread_create(&sender, NULL, other_thread, &addr);

  pthread_mutex_lock(&lock);
  while (ticks < 5 || one_shots < 1 || datagrams < 3) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
  pthread_join(sender, NULL);

  /* Once the deletes return, no callback of these entries starts again. */
  inet_del_timer(timer);
  inet_del_socket(watcher);
  close(fd);
  printf("%8.1f ms  done: %d ticks, %d one-shot, %d datagrams\n", elapsed_ms(), ticks, one_shots,
         datagrams);
  snprintf(path, sizeof path, "/tmp/inet_triger_%d", (int)getpid());
  unlink(path); /* the loop lives as long as the process and leaves its socket file */
  return 0;
}
