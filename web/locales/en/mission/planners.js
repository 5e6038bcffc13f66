// The pattern planners and the mission shift (mission.survey.*, corridor.*, circle.*, shift.*).
export default { survey: {}, corridor: {}, circle: {}, shift: {} }
