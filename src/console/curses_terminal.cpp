// The real terminal (ncurses) comes here.
