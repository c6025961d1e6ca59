-- A database without the activities table: the interventions statement fails on the server.
CREATE TABLE GATInterventi (id INTEGER PRIMARY KEY, title VARCHAR(200));
