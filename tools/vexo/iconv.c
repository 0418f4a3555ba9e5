/*
 * tools/vexo/iconv.c: vexo iconv -f ENC -t ENC [-c] [FILE], text of any size converted by
 * the library between UTF-8, GB2312 and UCS-2, in the manner of iconv(1).
 *
 * The check for well-formed text is tools/vexo/text_check.h's, the cutting into pieces the
 * library can convert tools/vexo/iconv_cut.h's; this file reads the options, feeds the
 * file through the check to the cutter and reports how it ended.
 */
#include <errno.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "tools/vexo/cli.h"
#include "tools/vexo/iconv_cut.h"
#include "tools/vexo/text_check.h"

/* Converts one input stream to standard output by stacking two pull readers. The cutter asks
   read_checked for bytes, the check asks read_file, and converted pieces leave through
   write_output; one struct files, living in convert, serves as the context of all three. run_iconv
   settles the encodings and the operand before anything is opened, and convert turns the cutter's
   outcome into a message and exit status. The order of the names matters, since parse_encoding
   casts an index here to enum encoding. */
static const char *const encoding_names[] = {"utf-8", "gb2312", "ucs-2"};

/* Compares without regard to case, so "UCS-2" matches index 2. When nothing matches it returns 0
   and leaves *encoding unset, so callers must not use it then. */
static int parse_encoding(const char *name, enum encoding *encoding) {
  for (int i = 0; i < 3; ++i) {
    if (strcasecmp(name, encoding_names[i]) == 0) {
      *encoding = (enum encoding)i;
      return 1;
    }
  }
  return 0;
}

struct files {
  int in;
  struct text_check *check; /* what the cutter reads through */
  int write_errno;          /* why the output failed */
};

static long read_file(void *context, unsigned char *buffer, size_t size) {
  const struct files *files = context;

  /* The cutter takes a count below what it asked for as the end of the input. cli_read_full keeps
     reading until the buffer is full or the input ends, so a pipe that delivers little at a time
     is not mistaken for a finished one. */
  return cli_read_full(files->in, buffer, size);
}

static long read_checked(void *context, unsigned char *buffer, size_t size) {
  const struct files *files = context;

  return text_check_read(files->check, buffer, size);
}

static int write_output(void *context, const unsigned char *bytes, size_t length) {
  struct files *files = context;

  /* A piece may convert to nothing, and a length of 0 counts as success. errno is saved at once
     because convert frees and closes before it prints the message. */
  if (length > 0 && fwrite(bytes, 1, length, stdout) != length) {
    files->write_errno = errno;
    return 0;
  }
  return 1;
}

static int convert(const struct command *cmd, enum encoding from, enum encoding to, int leave_out,
                   const char *path) {
  const struct cut_sizes sizes = {CUT_READ_SIZE, CUT_PIECE_MAX};
  const char *name = cli_input_name(path);
  struct files files = {0, NULL, 0};
  struct cut_job *job;
  unsigned long long offset = 0;
  enum cut_outcome outcome;
  int unreadable;

  files.in = cli_open_input(cmd, path);
  if (files.in < 0) return CLI_FAILED;
  /* NULL also comes back for equal encodings, which run_iconv has refused by now, and for sizes
     outside the cutter's limits: the read size must be at least twice the piece size plus 16. */
  job = cut_job_new(from, to, leave_out, sizes);
  files.check = text_check_new(from, leave_out, read_file, &files);
  if (job == NULL || files.check == NULL) {
    cut_job_free(job);
    text_check_free(files.check);
    /* Descriptor 0 is standard input and stays open. */
    if (files.in > 0) close(files.in);
    return cli_fail(cmd, "out of memory");
  }
  /* The cutter sets offset when it returns CUT_UNCONVERTIBLE and leaves it alone on CUT_DONE,
     where text_check_stopped may fill it in instead. */
  outcome = cut_job_run(job, read_checked, write_output, &files, &offset);
  /* Reported before the cleanup below, which could change errno. */
  if (outcome == CUT_READ_FAILED) cli_fail(cmd, "%s: %s", name, strerror(errno));
  /* The output stops before the bytes that stopped the check, and a character the target
   * cannot hold before them is the first fault. */
  unreadable = outcome == CUT_DONE && text_check_stopped(files.check, &offset);
  text_check_free(files.check);
  cut_job_free(job);
  if (files.in > 0) close(files.in);
  switch (outcome) {
    case CUT_DONE:
      /* Input the check stopped at looks to the cutter like an ordinary end, so CUT_DONE alone
         does not mean success. */
      if (unreadable)
        return cli_fail(cmd, "cannot read the character at byte %llu of %s", offset, name);
      return CLI_OK;
    case CUT_UNCONVERTIBLE:
      return cli_fail(cmd, "cannot convert the character at byte %llu of %s", offset, name);
    /* The whole units have been written by now: with 5 bytes left and no zero units, 4 are
       converted and the fifth gives this outcome. */
    case CUT_ODD_END:
      return cli_fail(cmd, "%s: ends in the middle of a UCS-2 unit; its last byte is left out",
                      name);
    case CUT_WRITE_FAILED:
      return cli_fail(cmd, "writing the output: %s", strerror(files.write_errno));
    /* The message is already out; only the status remains. */
    case CUT_READ_FAILED:
      break;
  }
  return CLI_FAILED;
}

static int run_iconv(const struct command *cmd, int argc, char **argv) {
  /* Both long spellings return the short option's letter, so the loop below meets only f, t and c.
     A repeated option overrides the earlier one. */
  static const struct option options[] = {
      {"from-code", required_argument, NULL, 'f'},
      {"to-code", required_argument, NULL, 't'},
      {"from", required_argument, NULL, 'f'},
      {"to", required_argument, NULL, 't'},
      {NULL, 0, NULL, 0},
  };
  const char *from = NULL, *to = NULL;
  enum encoding source, target;
  int option, leave_out = 0;

  while ((option = cli_next_option(cmd, argc, argv, "f:t:c", options)) != -1) {
    if (option == CLI_OPTION_ERROR) return CLI_USAGE;
    if (option == 'f')
      from = optarg;
    else if (option == 't')
      to = optarg;
    else
      leave_out = 1;
  }
  if (from == NULL || to == NULL)
    return cli_usage(cmd, "%s is missing", from == NULL ? "-f ENCODING" : "-t ENCODING");
  if (!parse_encoding(from, &source)) return cli_usage(cmd, "unknown encoding %s", from);
  if (!parse_encoding(to, &target)) return cli_usage(cmd, "unknown encoding %s", to);
  /* Compared after parsing, so "-f UTF-8 -t utf-8" is caught too. Without this, cut_job_new would
     return NULL and convert would report it as lack of memory. */
  if (source == target) return cli_usage(cmd, "-f and -t are both %s", encoding_names[target]);
  if (argc - optind > 1) return cli_usage(cmd, "one FILE at most");
  return convert(cmd, source, target, leave_out, optind < argc ? argv[optind] : "-");
}

/* The help quotes convert's messages and exit status, so a change to either belongs in both
   places. */
const struct command iconv_command = {
    "iconv",
    "convert text between utf-8, gb2312 and ucs-2",
    "usage: vexo iconv -f ENCODING -t ENCODING [-c] [FILE]\n"
    "Converts FILE (standard input without one, or for -) to standard output. ENCODING is\n"
    "utf-8, gb2312 or ucs-2 (16-bit units, low byte first, no byte order mark), in any\n"
    "case. Texts of any size, zero characters included.\n"
    "  -f, --from-code ENCODING   the encoding of the input (also --from)\n"
    "  -t, --to-code ENCODING     the encoding of the output (also --to)\n"
    "  -c                         leave out characters the output cannot hold\n"
    "                             and input that is not well-formed\n"
    "Input that is not well-formed: UTF-8 with a bad or missing continuation byte, an\n"
    "overlong form, a surrogate or a value beyond U+10FFFF; a UCS-2 surrogate; GB2312\n"
    "bytes that name no character. Without -c the output stops before it, which is\n"
    "reported as \"cannot read the character at byte N of FILE\" (N counted from 0), with\n"
    "exit status 1; with -c it is left out a byte at a time (a UCS-2 unit at a time).\n"
    "Characters the output cannot hold are those beyond U+FFFF toward ucs-2 and gb2312,\n"
    "and toward gb2312 every character GB2312 lacks. Without -c the output stops before\n"
    "the first of them, reported as \"cannot convert the character at byte N of FILE\",\n"
    "with exit status 1. A GB2312 row byte that the end of the input cuts short is left\n"
    "out, and so is a byte order mark at the start of utf-8 input. A UCS-2 input of odd\n"
    "length is converted but for its last byte, and fails.\n",
    run_iconv,
};
