/* Types words through an m17n input method and prints what it commits.
 *
 *   m17n_type [LANG NAME]      (default: si singlish)
 *
 * Reads one word a line on standard input; for each, sends its letters as
 * key events, then commits what is still being composed, and prints the
 * committed text on one line. Used as a peer in the Singlish evaluation. */
#include <m17n.h>
#include <stdio.h>
#include <string.h>

static void type_key(MInputContext *ic, MSymbol key, MText *out) {
  if (minput_filter(ic, key, NULL)) return; /* taken into the preedit */
  MText *produced = mtext();
  if (minput_lookup(ic, key, NULL, produced) < 0) {
    /* The method does not know the key: it is typed as it is. */
    const char *k = msymbol_name(key);
    mtext_cat_char(produced, strcmp(k, "space") == 0 ? ' ' : (int)k[0]);
  }
  mtext_cat(out, produced);
  m17n_object_unref(produced);
}

static void print_mtext(MText *mt) {
  char buf[4096];
  int n = mconv_encode_buffer(Mcoding_utf_8, mt, (unsigned char *)buf, (int)sizeof buf - 1);
  if (n < 0) n = 0;
  buf[n] = '\0';
  printf("%s\n", buf);
}

int main(int argc, char **argv) {
  const char *lang = argc > 2 ? argv[1] : "si";
  const char *name = argc > 2 ? argv[2] : "singlish";
  M17N_INIT();
  MInputMethod *im = minput_open_im(msymbol(lang), msymbol(name), NULL);
  if (!im) {
    fprintf(stderr, "m17n_type: no input method %s-%s\n", lang, name);
    return 2;
  }
  char line[1024];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = '\0';
    MInputContext *ic = minput_create_ic(im, NULL);
    MText *out = mtext();
    for (const char *p = line; *p; ++p) {
      char key[2] = {*p, '\0'};
      type_key(ic, msymbol(key), out);
    }
    /* A space ends the word, as it would in an editor: the method commits
       its preedit, then the space itself, which is dropped here. */
    type_key(ic, msymbol("space"), out);
    int len = mtext_len(out);
    if (len > 0 && mtext_ref_char(out, len - 1) == ' ') mtext_del(out, len - 1, len);
    print_mtext(out);
    m17n_object_unref(out);
    minput_destroy_ic(ic);
  }
  minput_close_im(im);
  M17N_FINI();
  return 0;
}
