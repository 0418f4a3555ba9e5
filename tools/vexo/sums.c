/*
 * tools/vexo/sums.c: vexo crc16 FILE and vexo checksum FILE, over files of any size.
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
	unsigned char *two_bytes; /* for each register value, the message that gives it */
	uint16_t crc;
	uint32_t ones_sum;
	int pieces;
};

static int build_register_messages(struct sum *sum)
{
	sum->two_bytes = malloc(2 * 65536);
	if (sum->two_bytes == NULL)
		return 0;
	for (unsigned int message = 0; message < 65536; ++message) {
		const unsigned char bytes[2] = { (unsigned char)(message & 0xFF),
						 (unsigned char)(message >> 8) };
		const uint16_t reg = crc16(bytes, 2);

		memcpy(sum->two_bytes + 2 * reg, bytes, 2);
	}
	return 1;
}

static void add_crc_piece(struct sum *sum, const unsigned char *piece, int length)
{
	if (sum->pieces == 0)
		sum->crc = crc16(piece, length);
	else
		sum->crc = crc16_second(sum->two_bytes + 2 * sum->crc, 2, piece, length);
}

static void add_checksum_piece(struct sum *sum, const unsigned char *piece, int length)
{
	sum->ones_sum += (uint16_t)~checksum(piece, (unsigned int)length);
	sum->ones_sum = (sum->ones_sum & 0xFFFF) + (sum->ones_sum >> 16);
}

/* Feeds the file to the sum piece by piece. */
static int add_file(const struct command *cmd, const char *path, struct sum *sum, int crc)
{
	unsigned char *piece = malloc(PIECE);
	int fd, status = CLI_OK;

	if (piece == NULL)
		return cli_fail(cmd, "out of memory");
	fd = cli_open_input(cmd, path);
	if (fd < 0) {
		free(piece);
		return CLI_FAILED;
	}
	for (;;) {
		const long length = cli_read_full(fd, piece, PIECE);

		if (length < 0)
			status = cli_fail(cmd, "%s: %s", path, strerror(errno));
		if (length <= 0)
			break;
		if (crc)
			add_crc_piece(sum, piece, (int)length);
		else
			add_checksum_piece(sum, piece, (int)length);
		sum->pieces++;
	}
	close(fd);
	free(piece);
	return status;
}

static int run_sum(const struct command *cmd, int argc, char **argv, int crc)
{
	struct sum sum = { NULL, 0, 0, 0 };
	int status;

	if (argc >= 1 && cli_is_option(argv[0]))
		return cli_usage(cmd, "unknown option %s", argv[0]);
	if (argc != 1)
		return cli_usage(cmd, argc == 0 ? "FILE is missing" : "one FILE only");
	if (crc && !build_register_messages(&sum))
		return cli_fail(cmd, "out of memory");
	status = add_file(cmd, argv[0], &sum, crc);
	if (status == CLI_OK)
		printf("0x%04X\n", crc ? sum.crc : (uint16_t)~sum.ones_sum);
	free(sum.two_bytes);
	return status;
}

static int run_crc16(const struct command *cmd, int argc, char **argv)
{
	return run_sum(cmd, argc, argv, 1);
}

static int run_checksum(const struct command *cmd, int argc, char **argv)
{
	return run_sum(cmd, argc, argv, 0);
}

const struct command crc16_command = {
	"crc16",
	"CRC-16/ARC of a file",
	"usage: vexo crc16 FILE\n"
	"Prints the CRC-16/ARC of the whole file (polynomial 0xA001 reflected, initial value 0,\n"
	"no final XOR) as 0xHHHH; the nine digits 123456789 give 0xBB3D. Files of any size.\n",
	run_crc16,
};

const struct command checksum_command = {
	"checksum",
	"Internet checksum of a file",
	"usage: vexo checksum FILE\n"
	"Prints the Internet checksum of the whole file as 0xHHHH: the one's complement of the\n"
	"one's-complement sum of its 16-bit words in this machine's byte order, an odd last\n"
	"byte padded with a zero byte; an empty file gives 0xFFFF. Files of any size.\n",
	run_checksum,
};
