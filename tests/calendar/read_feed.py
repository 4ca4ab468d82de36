#!/usr/bin/python3
"""Reads an iCalendar file with Debian's python3-icalendar and prints its events as JSON.

Usage: read_feed.py FILE. Each event: uid, summary, description, url, start (ISO 8601 in
UTC), rrule (as written back by the parser, or ""). The parser refuses malformed text.
"""
import datetime
import json
import sys

import icalendar

with open(sys.argv[1], "rb") as f:
    calendar = icalendar.Calendar.from_ical(f.read())
assert calendar.name == "VCALENDAR", calendar.name
assert str(calendar["VERSION"]) == "2.0"
events = []
for event in calendar.walk("VEVENT"):
    start = event.decoded("DTSTART")
    events.append({
        "uid": str(event["UID"]),
        "summary": str(event["SUMMARY"]),
        "description": str(event.get("DESCRIPTION", "")),
        "url": str(event.get("URL", "")),
        "start": start.astimezone(datetime.timezone.utc).isoformat(),
        "rrule": event["RRULE"].to_ical().decode() if "RRULE" in event else "",
        "stamped": "DTSTAMP" in event,
    })
print(json.dumps(events))
