/*
 * tools/vexo/iconv.c: vexo iconv --from ENC --to ENC [FILE], text of any size converted
 * by the library between UTF-8, GB2312 and UCS-2.
 *
 * The library converts bounded texts: UTF-8 and GB2312 into each other 127 characters at
 * a time, the others into buffers of a size the caller gives. So the input is cut into
 * pieces at character boundaries (tools/vexo/text_walk.h) and each piece is converted as
 * a text of its own, in a way that gives what one conversion of the whole would give:
 * - a zero character ends a text for the library, so it ends a piece and is written out
 *   as the target's zero;
 * - only the input's very end is the end of a text: a piece that more text follows is
 *   given one byte more of length than it has, so that its unconvertible last character
 *   stays a 0xFFFF unit instead of being dropped as cut short;
 * - only the input's start may carry a byte order mark: the library skips one at the start
 *   of every UTF-8 text, so a later piece that begins with U+FEFF gets one more in front.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <vexo/charset.h>

#include "tools/vexo/cli.h"
#include "tools/vexo/text_walk.h"

/* Characters per piece: what the library's UTF-8 and GB2312 conversions carry, and
 * otherwise a size whose output stays well inside the 32767 bytes GB2312 output allows. */
#define COMPOSITE_LIMIT 127
#define PIECE_LIMIT 4096
#define READ_SIZE (64 * 1024)
#define BOM_SIZE 3

static const char *const encoding_names[] = { "utf-8", "gb2312", "ucs-2" };

struct job {
	const struct command *cmd;
	const char *input_name;
	enum encoding from, to;
	struct text_walk walk;
	int limit;
	int at_input_start; /* no piece has been cut yet */
	unsigned char in[BOM_SIZE + PIECE_LIMIT * TEXT_WALK_MAX_CHAR + TEXT_WALK_MAX_CHAR];
	unsigned char out[3 * PIECE_LIMIT + TEXT_WALK_MAX_CHAR];
	unsigned char buffer[READ_SIZE];
};

static int parse_encoding(const char *name, enum encoding *encoding)
{
	for (int i = 0; i < 3; ++i) {
		if (strcasecmp(name, encoding_names[i]) == 0) {
			*encoding = (enum encoding)i;
			return 1;
		}
	}
	return 0;
}

static int emit(struct job *job, const unsigned char *bytes, size_t length)
{
	if (length > 0 && fwrite(bytes, 1, length, stdout) != length) {
		cli_fail(job->cmd, "writing the output: %s", strerror(errno));
		return 0;
	}
	return 1;
}

/* The piece as the library reads it, with a guard of zeros after it; returns the length
 * to give the library. UTF-8: see the top of this file. */
static int library_text(struct job *job, const unsigned char *piece, size_t length, int last)
{
	size_t at = 0;

	if (job->from != ENCODING_UTF8) {
		last = 1;
	} else if (!job->at_input_start && length >= BOM_SIZE &&
		   memcmp(piece, "\xEF\xBB\xBF", BOM_SIZE) == 0) {
		memcpy(job->in, piece, BOM_SIZE);
		at = BOM_SIZE;
	}
	memcpy(job->in + at, piece, length);
	memset(job->in + at + length, 0, TEXT_WALK_MAX_CHAR);
	return (int)(at + length) + (last ? 0 : 1);
}

/* GB2312 output is padded with zeros after the text, which holds none. */
static int gb2312_length(const char *text, int written)
{
	return (int)strnlen(text, written > 0 ? (size_t)written : 0);
}

/* Converts one piece of count characters and writes the result. */
static int convert(struct job *job, const unsigned char *piece, size_t length, int count,
		   int last)
{
	const int n = library_text(job, piece, length, last);
	const char *const in = (const char *)job->in;
	unsigned char *const units = job->out;
	char *const text = (char *)job->out;
	int got;

	if (job->from == ENCODING_UTF8 && job->to == ENCODING_UCS2)
		got = charsetUTF8ToUCS2String(units, 2 * count + 4, in, n) - 2;
	else if (job->from == ENCODING_UTF8)
		got = gb2312_length(text, charsetUTF8ToGB2312String(text, 2 * count + 1, in, n));
	else if (job->from == ENCODING_GB2312 && job->to == ENCODING_UCS2)
		got = charsetGB2312ToUCS2String(units, 2 * count + 4, in, n) - 2;
	else if (job->from == ENCODING_GB2312)
		got = charsetGB2312ToUTF8String(text, 3 * count + 1, in, n) - 1;
	else if (job->to == ENCODING_UTF8)
		got = charsetUCS2ToUTF8String(text, 3 * count + 1, job->in, n) - 1;
	else
		got = gb2312_length(text, charsetUCS2ToGB2312String(text, 2 * count + 1, job->in));
	return emit(job, job->out, got > 0 ? (size_t)got : 0);
}

/* Converts the piece, if there is one; from now on pieces are not at the input's start. */
static int cut(struct job *job, const unsigned char *piece, size_t length, int count, int last)
{
	const int done = length == 0 || convert(job, piece, length, count, last);

	job->at_input_start = 0;
	return done;
}

/* Moves the piece begun at *start to the front of the buffer and reads more after it. */
static int refill(struct job *job, int fd, size_t *start, size_t *at, size_t *have,
		  int *at_end)
{
	long got;

	memmove(job->buffer, job->buffer + *start, *have - *start);
	*at -= *start;
	*have -= *start;
	*start = 0;
	got = cli_read_full(fd, job->buffer + *have, sizeof job->buffer - *have);
	if (got < 0) {
		cli_fail(job->cmd, "%s: %s", job->input_name, strerror(errno));
		return 0;
	}
	*have += (size_t)got;
	*at_end = *have < sizeof job->buffer;
	return 1;
}

static int convert_stream(struct job *job, int fd)
{
	size_t start = 0, at = 0, have = 0, length;
	int at_end = 0, count = 0;

	for (;;) {
		enum step_kind step;

		if (!at_end && have - at < TEXT_WALK_MAX_CHAR &&
		    !refill(job, fd, &start, &at, &have, &at_end))
			return CLI_FAILED;
		if (at == have)
			return cut(job, job->buffer + start, at - start, count, 1) ? CLI_OK
										 : CLI_FAILED;
		step = text_walk_step(&job->walk, job->buffer + at, have - at, at_end, &length);
		if (step == STEP_ODD_END) {
			if (!cut(job, job->buffer + start, at - start, count, 1))
				return CLI_FAILED;
			return cli_fail(job->cmd, "%s: ends in the middle of a UCS-2 unit; "
					"its last byte is left out", job->input_name);
		}
		if (step == STEP_NUL || count == job->limit) {
			if (!cut(job, job->buffer + start, at - start, count, 0))
				return CLI_FAILED;
			start = at;
			count = 0;
		}
		if (step == STEP_NUL) {
			static const unsigned char zeros[2] = { 0, 0 };

			if (!emit(job, zeros, job->to == ENCODING_UCS2 ? 2 : 1))
				return CLI_FAILED;
			start += length;
		} else {
			count++;
		}
		at += length;
	}
}

static int run_iconv(const struct command *cmd, int argc, char **argv)
{
	const char *from = NULL, *to = NULL, *path = NULL;
	enum encoding source, target;
	struct job *job;
	int fd = 0, status;

	for (int at = 0; at < argc; ++at) {
		const char *value;
		int option;

		if ((option = cli_option(argc, argv, &at, "--from", &value)) != 0) {
			if (option < 0)
				return cli_usage(cmd, "--from needs an encoding");
			from = value;
		} else if ((option = cli_option(argc, argv, &at, "--to", &value)) != 0) {
			if (option < 0)
				return cli_usage(cmd, "--to needs an encoding");
			to = value;
		} else if (cli_is_option(argv[at])) {
			return cli_usage(cmd, "unknown option %s", argv[at]);
		} else if (path != NULL) {
			return cli_usage(cmd, "one FILE at most");
		} else {
			path = argv[at];
		}
	}
	if (from == NULL || to == NULL)
		return cli_usage(cmd, "%s is missing", from == NULL ? "--from" : "--to");
	if (!parse_encoding(from, &source))
		return cli_usage(cmd, "unknown encoding %s", from);
	if (!parse_encoding(to, &target))
		return cli_usage(cmd, "unknown encoding %s", to);
	if (source == target)
		return cli_usage(cmd, "--from and --to are both %s", encoding_names[target]);

	job = calloc(1, sizeof *job);
	if (job == NULL)
		return cli_fail(cmd, "out of memory");
	job->cmd = cmd;
	job->input_name = path ? path : "standard input";
	job->from = source;
	job->to = target;
	job->limit = source != ENCODING_UCS2 && target != ENCODING_UCS2 ? COMPOSITE_LIMIT
									 : PIECE_LIMIT;
	job->at_input_start = 1;
	text_walk_init(&job->walk, source);
	if (path != NULL)
		fd = cli_open_input(cmd, path);
	status = fd < 0 ? CLI_FAILED : convert_stream(job, fd);
	if (fd > 0)
		close(fd);
	free(job);
	return status;
}

const struct command iconv_command = {
	"iconv",
	"convert text between utf-8, gb2312 and ucs-2",
	"usage: vexo iconv --from ENCODING --to ENCODING [FILE]\n"
	"Converts FILE (standard input without one) to standard output. ENCODING is utf-8,\n"
	"gb2312 or ucs-2 (16-bit units, low byte first, no byte order mark). Texts of any size,\n"
	"zero characters included. UTF-8 that cannot be read, and characters beyond U+FFFF,\n"
	"become U+FFFF (the bytes FF FF in gb2312 output, as does any character GB2312 lacks);\n"
	"bytes that start no GB2312 character are left out, and so are a byte order mark at\n"
	"the start of utf-8 input and an unfinished character at its end.\n",
	run_iconv,
};
