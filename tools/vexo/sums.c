/*
 * tools/vexo/sums.c: vexo crc16 [FILE...] and vexo checksum [FILE...], over files of any
 * size, one line per file as cksum prints them.
 *
 * The file is read in pieces of PIECE bytes (an even number), and the library's one-shot
 * functions are chained across them. CRC-16: every 16-bit register value is the CRC of
 * exactly one two-byte message (a CRC of degree 16 maps 16 bits one to one), so each
 * piece continues the register with crc16_second(that message, piece). Internet checksum:
 * the one's-complement sum of a piece is the complement of its checksum, and the sums of
 * word-aligned pieces add up, one's-complement, to the sum of the whole.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vexo/bytes.h>

#include "tools/vexo/cli.h"

#define PIECE (64 * 1024)

struct sum {
  const unsigned char *two_bytes; /* for each register value, the message that gives it */
  uint16_t crc;
  uint32_t ones_sum;
  int pieces;
};

/* For each register value, the two-byte message whose CRC it is; NULL without memory. */
static unsigned char *register_messages(void) {
  unsigned char *two_bytes = malloc(2 * 65536);

  if (two_bytes == NULL) return NULL;
  for (unsigned int message = 0; message < 65536; ++message) {
    const unsigned char bytes[2] = {(unsigned char)(message & 0xFF), (unsigned char)(message >> 8)};
    const uint16_t reg = crc16(bytes, 2);

    memcpy(two_bytes + 2 * reg, bytes, 2);
  }
  return two_bytes;
}

static void add_crc_piece(struct sum *sum, const unsigned char *piece, int length) {
  if (sum->pieces == 0)
    sum->crc = crc16(piece, length);
  else
    sum->crc = crc16_second(sum->two_bytes + 2 * sum->crc, 2, piece, length);
}

static void add_checksum_piece(struct sum *sum, const unsigned char *piece, int length) {
  sum->ones_sum += (uint16_t)~checksum(piece, (unsigned int)length);
  sum->ones_sum = (sum->ones_sum & 0xFFFF) + (sum->ones_sum >> 16);
}

/* Feeds the file ("-": standard input) to the sum piece by piece. */
static int add_file(const struct command *cmd, const char *path, struct sum *sum,
                    unsigned char *piece, int crc) {
  int fd, status = CLI_OK;

  fd = cli_open_input(cmd, path);
  if (fd < 0) return CLI_FAILED;
  for (;;) {
    const long length = cli_read_full(fd, piece, PIECE);

    if (length < 0) status = cli_fail(cmd, "%s: %s", cli_input_name(path), strerror(errno));
    if (length <= 0) break;
    if (crc)
      add_crc_piece(sum, piece, (int)length);
    else
      add_checksum_piece(sum, piece, (int)length);
    sum->pieces++;
  }
  if (fd > 0) close(fd);
  return status;
}

/* Prints each file's sum and its name, or only the sum of standard input without FILE;
 * a file that cannot be read is reported and the others go on. */
static int run_sum(const struct command *cmd, int argc, char **argv, int crc) {
  static const struct option options[] = {{NULL, 0, NULL, 0}};
  unsigned char *piece;
  unsigned char *two_bytes = NULL;
  int status = CLI_OK, option;

  while ((option = cli_next_option(cmd, argc, argv, "", options)) != -1) {
    if (option == CLI_OPTION_ERROR) return CLI_USAGE;
  }
  piece = malloc(PIECE);
  if (piece == NULL || (crc && (two_bytes = register_messages()) == NULL)) {
    free(piece);
    return cli_fail(cmd, "out of memory");
  }
  for (int at = optind; at < argc || at == optind; ++at) {
    const char *path = at < argc ? argv[at] : "-";
    struct sum sum = {two_bytes, 0, 0, 0};

    if (add_file(cmd, path, &sum, piece, crc) != CLI_OK) {
      status = CLI_FAILED;
      continue;
    }
    printf("0x%04X", crc ? sum.crc : (uint16_t)~sum.ones_sum);
    printf(at < argc ? " %s\n" : "\n", path);
  }
  free(two_bytes);
  free(piece);
  return status;
}

static int run_crc16(const struct command *cmd, int argc, char **argv) {
  return run_sum(cmd, argc, argv, 1);
}

static int run_checksum(const struct command *cmd, int argc, char **argv) {
  return run_sum(cmd, argc, argv, 0);
}

const struct command crc16_command = {
    "crc16",
    "CRC-16/ARC of files",
    "usage: vexo crc16 [FILE...]\n"
    "Prints the CRC-16/ARC of each whole FILE (polynomial 0xA001 reflected, initial value 0,\n"
    "no final XOR) as 0xHHHH followed by the file's name; the nine digits 123456789 give\n"
    "0xBB3D. Without FILE, or for -, reads standard input (printed without a name when no\n"
    "FILE is given). Files of any size; a file that cannot be read is reported, the others\n"
    "are summed, and the exit status is 1.\n",
    run_crc16,
};

const struct command checksum_command = {
    "checksum",
    "Internet checksum of files",
    "usage: vexo checksum [FILE...]\n"
    "Prints the Internet checksum of each whole FILE as 0xHHHH followed by the file's name:\n"
    "the one's complement of the one's-complement sum of its 16-bit words in this machine's\n"
    "byte order, an odd last byte padded with a zero byte; an empty file gives 0xFFFF.\n"
    "Without FILE, or for -, reads standard input (printed without a name when no FILE is\n"
    "given). Files of any size; a file that cannot be read is reported, the others are\n"
    "summed, and the exit status is 1.\n",
    run_checksum,
};
