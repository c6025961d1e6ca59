Eseguibile di prova della demo: la nuova release scaricata dal server.
