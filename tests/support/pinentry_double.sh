#!/usr/bin/env bash
# A scripted stand-in for the desktop's PIN entry program, for tests that
# point QUENZ_PINENTRY at it. It speaks the program's side of the Assuan
# protocol on standard input and output:
#   - every command line it receives is appended to $PINENTRY_DOUBLE_LOG
#     (commands never carry the PIN: it only goes the other way);
#   - each GETPIN takes the next line of $PINENTRY_DOUBLE_ANSWERS:
#       CANCEL       the user pressed Cancel (the error pinentry answers)
#       ERR <text>   that error line as it is
#       anything else: the PIN typed, sent as a data line
#     once the lines run out, further questions are cancelled;
#   - $PINENTRY_DOUBLE_ANSWERS.used counts the answers taken, across runs.
# Only bash builtins touch the answers, so the PIN is written once, by this
# process, on its standard output.
set -u
answers=${PINENTRY_DOUBLE_ANSWERS:?}
log=${PINENTRY_DOUBLE_LOG:-/dev/null}
used_file=$answers.used
mapfile -t lines < "$answers"
echo "OK Pleased to meet you"
while IFS= read -r line; do
  line=${line%$'\r'}
  printf '%s\n' "$line" >> "$log"
  case $line in
    GETPIN)
      used=0
      [ -f "$used_file" ] && read -r used < "$used_file"
      answer=${lines[$used]-CANCEL}
      echo $((used + 1)) > "$used_file"
      case $answer in
        CANCEL) echo "ERR 83886179 Operation cancelled <Pinentry>" ;;
        ERR\ *) echo "$answer" ;;
        *) printf 'D %s\nOK\n' "$answer" ;;
      esac
      ;;
    BYE)
      echo "OK closing connection"
      exit 0
      ;;
    *) echo "OK" ;;
  esac
done
